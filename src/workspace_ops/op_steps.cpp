#include "workspace_ops/op_steps.h"

#include "state/workspace_file.h"
#include "workspace_ops/lookups.h"
#include "workspace_ops/tiling.h"

namespace korvanta {

Result<Screen*> screen_by_id(Workspace& workspace, const std::string& screen_id) {
  Screen* screen = find_screen(workspace.screens, screen_id);
  if (screen == nullptr) return fail(unknown_screen_error(screen_id));
  return screen;
}

Result<LayerRef> layer_at(Workspace& workspace, const std::string& screen_id, std::size_t layer_index) {
  Result<Screen*> screen = screen_by_id(workspace, screen_id);
  if (!screen) return fail(screen.error());
  if (layer_index >= (*screen)->layers.size()) {
    return fail(layer_out_of_range_error(layer_index));
  }
  return LayerRef{*screen, layer_index};
}

Result<LayerRef> layer_of_section(Workspace& workspace, const std::string& section_id) {
  Result<SectionLocation> location = locate_section(workspace.screens, section_id);
  if (!location) return fail(location.error());
  Result<Screen*> screen = screen_by_id(workspace, location->screen_id);
  if (!screen) return fail(screen.error());
  if (location->layer_index >= (*screen)->layers.size()) return fail("layer missing");
  return LayerRef{*screen, location->layer_index};
}

Status save_and_retile(Workspace& workspace, const LayerRef& ref) {
  if (Status saved = save_workspace(workspace); !saved) return saved;
  Result<std::vector<std::string>> tiled =
      tile_layer_sections(workspace.screens, ref.screen->id, ref.index);
  if (!tiled) return fail(tiled.error());
  return {};
}

}  // namespace korvanta
