/*
 * Adds, renames, deletes, duplicates, reorders and switches a screen's layers, in two tiers. The
 * first tier is helpers that change one Screen in memory. The second is workspace operations that
 * find the screen by id, apply the change, save and answer with a small JSON object. After every
 * erase or reorder the helpers renumber the layers, so each layer's index keeps matching its
 * position in the vector. A refused request returns before the screen changes. Once a change is
 * made, a failed save becomes the operation's error while the change stays in memory. Only
 * switch_layer moves windows, and only after saving.
 */
#include "workspace_ops/layers.h"

#include <algorithm>

#include "state/defaults.h"
#include "state/space_sets.h"
#include "state/workspace_file.h"
#include "util/uuid.h"
#include "workspace_ops/lookups.h"
#include "workspace_ops/op_steps.h"
#include "workspace_ops/sections.h"
#include "workspace_ops/tiling.h"

namespace korvanta {

namespace {

// Rewrites every layer's index from its position. Called after an erase or a reorder shifts
// entries, since the old stored indexes would then name the wrong slots.
void renumber_layers(Screen& screen) {
  for (std::size_t i = 0; i < screen.layers.size(); ++i) screen.layers[i].index = i;
}

}  // namespace

Layer column_layer(const Screen& screen, std::size_t index, std::string name) {
  // Builds a whole default desktop over the screen's frame and keeps only its first layer, so a
  // new layer gets the same column layout a fresh layer set starts with.
  Desktop columns = default_desktop("", Frame{screen.x, screen.y, screen.width, screen.height});
  Layer layer = std::move(columns.layers.front());
  // Only the name and index are replaced; the id and the sections come from the default layer as
  // built.
  layer.name = std::move(name);
  layer.index = index;
  return layer;
}

Layer duplicate_of(const Layer& layer, std::size_t index, bool copy_apps) {
  Layer copy;
  // Every id in the copy is new (layer, sections and assignments). The section lookups return the
  // first match, so a copied id would leave either the copy or its source unreachable by id.
  copy.id = new_uuid();
  copy.name = layer.name + " copy";
  copy.index = index;
  for (const Section& source : layer.sections) {
    Section section = source;
    section.id = new_uuid();
    // The section is copied whole and then emptied, so its frame and other settings carry over;
    // apps are re-added one by one only with copy_apps, each under a new id.
    section.apps.clear();
    if (copy_apps) {
      for (const AppInstance& app : source.apps) {
        section.apps.push_back(app);
        section.apps.back().id = new_uuid();
      }
    }
    copy.sections.push_back(std::move(section));
  }
  return copy;
}

Status delete_layer_from_screen(Screen& screen, std::size_t layer_index) {
  // The size check comes first, so with a single layer even a valid index is refused with the
  // last-layer text.
  if (screen.layers.size() <= 1) return fail("Cannot delete the last layer");
  if (layer_index >= screen.layers.size()) return fail(layer_out_of_range_error(layer_index));
  screen.layers.erase(screen.layers.begin() + static_cast<std::ptrdiff_t>(layer_index));
  renumber_layers(screen);
  // Only an active number now past the end is pulled back. For example, with three layers, active
  // 2, deleting 0 leaves two layers and active becomes 1, the same layer as before. With active 1,
  // deleting 0 leaves active at 1, which is now the former third layer.
  if (screen.active_layer >= screen.layers.size()) screen.active_layer = screen.layers.size() - 1;
  return {};
}

Status reorder_screen_layers(Screen& screen, const std::vector<std::size_t>& order) {
  const std::size_t count = screen.layers.size();
  // The size check together with the range and duplicate checks makes `order` a permutation. For
  // example, with 3 layers, {2,0,1} passes, {0,0,1} fails on the second 0, and {0,1} fails on
  // size.
  if (order.size() != count) return fail("order must list every layer index exactly once");
  std::vector<bool> seen(count, false);
  for (std::size_t index : order) {
    if (index >= count || seen[index]) return fail("invalid layer order");
    seen[index] = true;
  }
  std::vector<Layer> reordered;
  // Validation finished before any move, so each layer is moved exactly once; the moved-from
  // vector is replaced on the next line.
  for (std::size_t index : order) reordered.push_back(std::move(screen.layers[index]));
  screen.layers = std::move(reordered);
  renumber_layers(screen);
  // The count is unchanged, so a valid active number is left as it is; only an already
  // out-of-range one becomes 0.
  if (screen.active_layer >= count) screen.active_layer = 0;
  return {};
}

Result<nlohmann::json> add_layer(Workspace& workspace, const std::string& screen_id,
                                 const std::optional<std::string>& name) {
  Result<Screen*> found = screen_by_id(workspace.screens, screen_id);
  RETURN_IF_FAILED(found);
  Screen& screen = **found;
  // The new layer's index is the current count, which is the position push_back gives it, so no
  // renumbering is needed. For example, with two layers it gets index 2 and the default name
  // "Layer 3".
  const std::size_t index = screen.layers.size();
  Layer layer = column_layer(screen, index, name.value_or("Layer " + std::to_string(index + 1)));
  // Checked before the push, so a non-finite frame refuses the add with the screen unchanged.
  if (!std::ranges::all_of(layer.sections, frame_is_finite)) return fail("section frame is not finite");
  // The id is read before `layer` is moved into the vector.
  const std::string layer_id = layer.id;
  screen.layers.push_back(std::move(layer));
  screen.active_layer = index;
  // The screen flag, the workspace-wide flag and the stash are all updated before the save, so the
  // file written matches the screen's new state.
  screen.layout_setup_done = false;
  stash_layers_into_desktop(screen);
  workspace.layout_setup_done = every_screen_set_up(workspace);
  RETURN_IF_FAILED(save_workspace(workspace));
  return nlohmann::json{{"layer_id", layer_id}, {"layer_index", index}, {"ok", true}};
}

Result<nlohmann::json> rename_layer(Workspace& workspace, const std::string& screen_id,
                                    std::size_t layer_index, const std::string& name) {
  Result<LayerRef> ref = layer_at(workspace.screens, screen_id, layer_index);
  RETURN_IF_FAILED(ref);
  // Writes through the LayerRef into the live vector; any name is accepted, including an empty or
  // repeated one.
  ref->layer().name = name;
  RETURN_IF_FAILED(save_workspace(workspace));
  return nlohmann::json{{"ok", true}};
}

Result<nlohmann::json> delete_layer(Workspace& workspace, const std::string& screen_id,
                                    std::size_t layer_index) {
  Result<Screen*> screen = screen_by_id(workspace.screens, screen_id);
  RETURN_IF_FAILED(screen);
  RETURN_IF_FAILED(delete_layer_from_screen(**screen, layer_index));
  RETURN_IF_FAILED(save_workspace(workspace));
  // Reports active_layer after delete_layer_from_screen may have clamped it, so the caller learns
  // the active layer's new number.
  return nlohmann::json{{"active_layer", (*screen)->active_layer}, {"ok", true}};
}

Result<nlohmann::json> duplicate_layer(Workspace& workspace, const std::string& screen_id,
                                       std::size_t layer_index, bool copy_apps) {
  Result<LayerRef> ref = layer_at(workspace.screens, screen_id, layer_index);
  RETURN_IF_FAILED(ref);
  // The copy is appended without becoming active and without moving any window.
  Screen& screen = *ref->screen;
  const std::size_t index = screen.layers.size();
  // The copy is finished as a local before push_back, because push_back may reallocate `layers`
  // and leave the referenced source layer dangling.
  Layer copy = duplicate_of(ref->layer(), index, copy_apps);
  const std::string layer_id = copy.id;
  screen.layers.push_back(std::move(copy));
  RETURN_IF_FAILED(save_workspace(workspace));
  return nlohmann::json{{"layer_id", layer_id}, {"layer_index", index}, {"ok", true}};
}

Result<nlohmann::json> reorder_layers(Workspace& workspace, const std::string& screen_id,
                                      const std::vector<std::size_t>& order) {
  Result<Screen*> screen = screen_by_id(workspace.screens, screen_id);
  RETURN_IF_FAILED(screen);
  RETURN_IF_FAILED(reorder_screen_layers(**screen, order));
  RETURN_IF_FAILED(save_workspace(workspace));
  return nlohmann::json{{"ok", true}};
}

Result<nlohmann::json> switch_layer(Workspace& workspace, const std::string& screen_id,
                                    std::size_t layer_index, bool raise) {
  Result<Screen*> screen = screen_by_id(workspace.screens, screen_id);
  RETURN_IF_FAILED(screen);
  const std::size_t count = (*screen)->layers.size();
  // Has its own out-of-range text that includes the count, for example "layer_index 3 out of range
  // (2 layers)".
  if (layer_index >= count) {
    return fail("layer_index " + std::to_string(layer_index) + " out of range (" + std::to_string(count) +
                " layers)");
  }
  (*screen)->active_layer = layer_index;
  // Saved before anything moves, so the next start and every Space change use this layer.
  RETURN_IF_FAILED(save_workspace(workspace));

  // A tiling or raising failure becomes an empty log rather than an error, so the reply still says
  // ok, with 0 as its count, after the save has already happened.
  std::vector<std::string> tile_log =
      tile_layer_sections(workspace.screens, screen_id, layer_index).value_or(std::vector<std::string>{});
  std::vector<std::string> raise_log;
  if (raise) {
    raise_log = raise_layer_windows(workspace.screens, screen_id, layer_index)
                    .value_or(std::vector<std::string>{});
  }
  return nlohmann::json{{"layer_index", layer_index}, {"ok", true},          {"raise", raise_log.size()},
                        {"raise_log", raise_log},     {"screen_id", screen_id}, {"tile", tile_log.size()},
                        {"tile_log", tile_log}};
}

}  // namespace korvanta
