/*
 * Edits the rectangles of one layer and the window assignments inside them, then persists the
 * result and re-tiles. Each public operation resolves its ids to a layer through the lookup
 * helpers and runs an in-layer edit. Only after that edit succeeds does it call save_and_retile or
 * save_workspace, so a refused edit returns before anything is saved. The in-layer edits share
 * halve, take_union and choose_neighbour for geometry, and move_app_into_section to carry windows
 * between sections without duplicates. After any change in the count or order of sections,
 * renumber_section_keys gives keys 1 to 9 by position.
 */
#include "workspace_ops/sections.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "state/workspace_file.h"
#include "util/uuid.h"
#include "workspace_ops/lookups.h"
#include "workspace_ops/op_steps.h"
#include "workspace_ops/tiling.h"

namespace korvanta {

namespace {

// A split needs at least 160 along the cut, so each half is at least 80, the smallest size
// set_section_frame accepts.
constexpr double kMinSplitSize = 160;
// Edges closer than this count as touching; overlaps thinner than the slack do not count.
constexpr double kContactDistance = 6;
constexpr double kOverlapSlack = 2;

double right(const Section& s) { return s.x + s.width; }
double bottom(const Section& s) { return s.y + s.height; }

// Cuts `section` in two and returns the far half (fresh id, no apps, key 0, name left to the
// caller); `section` keeps the near half. Refuses a cut whose result is not finite.
Result<Section> halve(Section& section, bool vertical) {
  // Default-constructed apart from the frame copied here, so the new half carries no apps.
  Section half;
  half.x = section.x;
  half.y = section.y;
  half.width = section.width;
  half.height = section.height;
  double near_width = section.width;
  double near_height = section.height;
  if (vertical) {
    // For example, a section at x 0 with width 500 keeps 0 to 250, and the half gets x 250 with
    // width 250.
    const double h = section.width * 0.5;
    near_width = h;
    half.x = section.x + h;
    half.width = h;
  } else {
    const double h = section.height * 0.5;
    near_height = h;
    half.y = section.y + h;
    half.height = h;
  }
  // Validated before `section` is written, so a refusal leaves the original frame intact.
  if (!frame_is_finite(half) || !std::isfinite(near_width) || !std::isfinite(near_height)) {
    return fail("section frame is not finite");
  }
  section.width = near_width;
  section.height = near_height;
  half.id = new_uuid();
  half.shortcut_key = 0;
  return half;
}

// The frame covering both sections, written into `into`; refused when not finite.
Status take_union(Section& into, const Section& a, const Section& b) {
  // Built in a copy, so `into` may be the same object as `a` (delete passes heir twice) and stays
  // unchanged on refusal. For example, 0,0 400x300 and 400,0 200x300 give 0,0 600x300.
  Section box = into;
  box.x = std::min(a.x, b.x);
  box.y = std::min(a.y, b.y);
  box.width = std::max(right(a), right(b)) - box.x;
  box.height = std::max(bottom(a), bottom(b)) - box.y;
  if (!frame_is_finite(box)) return fail("section frame is not finite");
  into.x = box.x;
  into.y = box.y;
  into.width = box.width;
  into.height = box.height;
  return {};
}

// The section that takes over `gone`'s area: the one with the longest shared edge; the earliest
// wins a tie.
std::optional<std::size_t> choose_neighbour(const std::vector<Section>& sections, const Section& gone) {
  std::optional<std::size_t> best;
  double best_score = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (s.id == gone.id) continue;
    // Side contact means one section's left edge lies within 6 of the other's right edge. For
    // example, gone at x 0 with width 400 and s at x 402 gives |402-400| = 2, which counts.
    const bool side_contact = std::fabs(s.x - right(gone)) < kContactDistance ||
                              std::fabs(gone.x - right(s)) < kContactDistance;
    const bool vertical_overlap =
        s.y < bottom(gone) - kOverlapSlack && gone.y < bottom(s) - kOverlapSlack;
    const bool end_contact = std::fabs(s.y - bottom(gone)) < kContactDistance ||
                             std::fabs(gone.y - bottom(s)) < kContactDistance;
    const bool horizontal_overlap =
        s.x < right(gone) - kOverlapSlack && gone.x < right(s) - kOverlapSlack;
    // A side contact scores the smaller height and an end contact the smaller width. Sections
    // meeting only at a corner, or overlapping by 2 or less, are skipped.
    double score = 0;
    if (side_contact && vertical_overlap) {
      score = std::min(s.height, gone.height);
    } else if (end_contact && horizontal_overlap) {
      score = std::min(s.width, gone.width);
    } else {
      continue;
    }
    // The strict comparison keeps the earliest section when scores tie.
    if (!best || score > best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

}  // namespace

bool same_app_instance(const AppInstance& a, const AppInstance& b) {
  if (a.cg_window_id != 0 && b.cg_window_id != 0) return a.cg_window_id == b.cg_window_id;
  return a.id == b.id;
}

std::uint8_t next_app_key(const std::vector<AppInstance>& apps) {
  int largest = 0;
  for (const AppInstance& app : apps) largest = std::max<int>(largest, app.shortcut_key);
  // Computed in int, so a stored key of 255 cannot wrap. For example, keys 2 and 5 give 6, and a
  // largest key of 9 gives 9 again.
  return static_cast<std::uint8_t>(std::min(largest + 1, 9));
}

void move_app_into_section(std::vector<AppInstance>& apps, const AppInstance& app) {
  for (const AppInstance& held : apps) {
    // A window that is already held keeps its place and key, and nothing is appended.
    if (same_app_instance(held, app)) return;
  }
  AppInstance moved = app;
  moved.shortcut_key = next_app_key(apps);
  apps.push_back(std::move(moved));
}

void renumber_section_keys(Layer& layer) {
  for (std::size_t k = 0; k < layer.sections.size(); ++k) {
    // The key comes from position alone. Any section past the ninth would also get 9.
    layer.sections[k].shortcut_key = static_cast<std::uint8_t>(std::min<std::size_t>(k + 1, 9));
  }
}

bool split_axis_is_vertical(std::string_view axis) {
  return axis == "vertical" || axis == "col" || axis == "v";
}

bool frame_is_finite(const Section& section) {
  return std::isfinite(section.x) && std::isfinite(section.y) && std::isfinite(section.width) &&
         std::isfinite(section.height);
}

Result<std::string> split_section_in_layer(Layer& layer, const std::string& section_id, bool vertical) {
  // The limit is checked before the section is looked for.
  if (layer.sections.size() >= kMaxSectionsPerLayer) return fail("Maximum 9 sections per layer");
  Section* section = find_section(layer, section_id);
  if (section == nullptr) return fail(unknown_section_error(section_id));
  // A vertical cut halves the width, so width is the side that must reach 160.
  if (vertical && section->width < kMinSplitSize) return fail("Section too narrow to split");
  if (!vertical && section->height < kMinSplitSize) return fail("Section too short to split");

  Result<Section> half = halve(*section, vertical);
  RETURN_IF_FAILED(half);
  // The name comes from the kept section; for example "Main" splits into "Main" and "Main Right".
  half->name = section->name + (vertical ? " Right" : " Bottom");
  const std::string new_id = half->id;
  // The index is worked out from the pointer before insert, because insert may reallocate and
  // leave `section` dangling.
  const auto at = layer.sections.begin() + (section - layer.sections.data()) + 1;
  layer.sections.insert(at, std::move(*half));
  renumber_section_keys(layer);
  return new_id;
}

Result<std::string> add_section_to_layer(Layer& layer) {
  const std::size_t count = layer.sections.size();
  if (count >= kMaxSectionsPerLayer) return fail("Maximum 9 sections per layer");
  // An empty layer has nothing to halve.
  if (count == 0) return fail("no sections");

  // The largest by area; among equal areas the last one.
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < count; ++i) {
    const Section& s = layer.sections[i];
    const Section& c = layer.sections[chosen];
    if (s.width * s.height >= c.width * c.height) chosen = i;
  }
  Section& largest = layer.sections[chosen];
  bool vertical = false;
  // A section that is wide enough and at least as wide as tall is cut vertically; otherwise it is
  // cut horizontally if tall enough. For example, 300x200 cuts vertically, 200x300 horizontally,
  // and 150x100 is refused.
  if (largest.width >= kMinSplitSize && largest.width >= largest.height) {
    vertical = true;
  } else if (largest.height < kMinSplitSize) {
    return fail("No section large enough to split");
  }

  Result<Section> half = halve(largest, vertical);
  RETURN_IF_FAILED(half);
  // Named after the new count, for example "Section 4" when three sections existed.
  half->name = "Section " + std::to_string(count + 1);
  const std::string new_id = half->id;
  layer.sections.insert(layer.sections.begin() + chosen + 1, std::move(*half));
  renumber_section_keys(layer);
  return new_id;
}

Status merge_sections_in_layer(Layer& layer, const std::string& keep_id, const std::string& absorb_id) {
  if (layer.sections.size() <= 1) return fail("Cannot merge the last section");
  const Section* keep_found = find_section(layer, keep_id);
  if (keep_found == nullptr) return fail(unknown_section_error(keep_id));
  const Section* absorb_found = find_section(layer, absorb_id);
  if (absorb_found == nullptr) return fail(unknown_section_error(absorb_id));
  // Copied because erase_if below shifts the elements and invalidates both pointers.
  const Section keep = *keep_found;
  const Section absorb = *absorb_found;

  Section merged = keep;
  // The union is computed into a copy first, so a non-finite result refuses before the layer
  // changes.
  if (Status box = take_union(merged, keep, absorb); !box) return box;
  // The kept section's windows stay first with their keys; the absorbed ones follow with the next
  // keys, skipping any window already there.
  for (const AppInstance& app : absorb.apps) move_app_into_section(merged.apps, app);

  std::erase_if(layer.sections, [&](const Section& s) { return s.id == absorb_id; });
  // Looked up again because the erase may have shifted the kept section to a new position.
  Section* target = find_section(layer, keep_id);
  target->x = merged.x;
  target->y = merged.y;
  target->width = merged.width;
  target->height = merged.height;
  // Only the frame and the apps are carried over; name and id stay, and the key is renumbered
  // below.
  target->apps = std::move(merged.apps);
  renumber_section_keys(layer);
  return {};
}

Status delete_section_from_layer(Layer& layer, const std::string& section_id) {
  if (layer.sections.size() < 2) return fail("Cannot delete the last section");
  const Section* found = find_section(layer, section_id);
  if (found == nullptr) return fail(unknown_section_error(section_id));
  const Section gone = *found;

  // Works on a copy of the list, so any refusal below leaves the layer untouched; every copy of
  // the id is dropped.
  std::vector<Section> remaining;
  for (const Section& s : layer.sections) {
    if (s.id != section_id) remaining.push_back(s);
  }
  // Only copies of the same id remain (a damaged file): nothing could take its windows.
  if (remaining.empty()) return fail("Cannot delete the last section");

  const std::optional<std::size_t> neighbour = choose_neighbour(remaining, gone);
  // Without a neighbour, the first remaining section takes the windows but keeps its own frame.
  Section& heir = remaining[neighbour.value_or(0)];
  if (neighbour) {
    if (Status box = take_union(heir, heir, gone); !box) return box;
  }
  for (const AppInstance& app : gone.apps) move_app_into_section(heir.apps, app);

  layer.sections = std::move(remaining);
  renumber_section_keys(layer);
  return {};
}

void set_shortcut_in_layer(Layer& layer, const std::string& section_id, std::uint8_t key) {
  for (Section& s : layer.sections) {
    // Any other section holding the key gives it up and drops to 0.
    if (s.id != section_id && s.shortcut_key == key) s.shortcut_key = 0;
  }
  if (Section* section = find_section(layer, section_id)) section->shortcut_key = key;

  // The free keys go, in increasing order, to sections left at 0, in layer order. For example,
  // with keys 1, 2, 3, giving the third section 1 sets the first to 0, and it then takes 3.
  std::set<int> used;
  for (const Section& s : layer.sections) {
    if (s.shortcut_key != 0) used.insert(s.shortcut_key);
  }
  int candidate = 1;
  for (Section& s : layer.sections) {
    if (s.shortcut_key != 0) continue;
    while (candidate <= 9 && used.contains(candidate)) ++candidate;
    if (candidate > 9) continue;  // keys 1 to 9 used up: the section keeps 0
    s.shortcut_key = static_cast<std::uint8_t>(candidate);
    ++candidate;
  }
}

Result<nlohmann::json> split_section(Workspace& workspace, const std::string& section_id,
                                     const std::string& axis) {
  Result<LayerRef> ref = layer_of_section(workspace.screens, section_id);
  RETURN_IF_FAILED(ref);
  // Any axis text that is not recognised gives a horizontal cut, and the answer reports which axis
  // was used.
  const bool vertical = split_axis_is_vertical(axis);
  Result<std::string> new_id = split_section_in_layer(ref->layer(), section_id, vertical);
  RETURN_IF_FAILED(new_id);
  // Saved and re-tiled only once the in-layer split has succeeded.
  RETURN_IF_FAILED(save_and_retile(workspace, *ref));
  return nlohmann::json{{"axis", vertical ? "vertical" : "horizontal"}, {"ok", true}, {"section_id", *new_id}};
}

Result<nlohmann::json> add_section(Workspace& workspace, const std::string& screen_id,
                                   std::size_t layer_index) {
  Result<LayerRef> ref = layer_at(workspace.screens, screen_id, layer_index);
  RETURN_IF_FAILED(ref);
  Result<std::string> new_id = add_section_to_layer(ref->layer());
  RETURN_IF_FAILED(new_id);
  RETURN_IF_FAILED(save_and_retile(workspace, *ref));
  return nlohmann::json{{"ok", true}, {"section_id", *new_id}};
}

Result<nlohmann::json> merge_sections(Workspace& workspace, const std::string& keep_id,
                                      const std::string& absorb_id) {
  if (keep_id == absorb_id) return fail("Cannot merge a section with itself");
  Result<SectionLocation> keep = locate_section(workspace.screens, keep_id);
  RETURN_IF_FAILED(keep);
  Result<SectionLocation> absorb = locate_section(workspace.screens, absorb_id);
  RETURN_IF_FAILED(absorb);
  // Sections on different screens, or on different layers of one screen, are refused.
  if (keep->screen_id != absorb->screen_id || keep->layer_index != absorb->layer_index) {
    return fail("Sections must be on the same layer");
  }
  Result<LayerRef> ref = layer_of_section(workspace.screens, keep_id);
  RETURN_IF_FAILED(ref);  // defensive: `keep` was located just above
  RETURN_IF_FAILED(merge_sections_in_layer(ref->layer(), keep_id, absorb_id));
  RETURN_IF_FAILED(save_and_retile(workspace, *ref));
  return nlohmann::json{{"ok", true}, {"section_id", keep_id}};
}

Result<nlohmann::json> delete_section(Workspace& workspace, const std::string& section_id) {
  Result<LayerRef> ref = layer_of_section(workspace.screens, section_id);
  RETURN_IF_FAILED(ref);
  RETURN_IF_FAILED(delete_section_from_layer(ref->layer(), section_id));
  RETURN_IF_FAILED(save_and_retile(workspace, *ref));
  return nlohmann::json{{"ok", true}};
}

Result<nlohmann::json> set_section_frame(Workspace& workspace, const std::string& section_id, double x,
                                         double y, double width, double height) {
  // The size check comes first. NaN compares false, so it passes this check and is caught by the
  // finiteness check below, as is an infinite size.
  if (width < 80 || height < 80) return fail("section must be at least 80×80");
  // A value that is not finite would be written to the file as null, which no reader accepts.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
    return fail("section frame must be finite numbers");
  }
  Section* section = find_section(workspace.screens, section_id);
  if (section == nullptr) return fail(unknown_section_error(section_id));
  section->x = x;
  section->y = y;
  section->width = width;
  section->height = height;
  // Tiling runs only after the save has succeeded, so if the save fails no window moves.
  const Section copy = *section;
  RETURN_IF_FAILED(save_workspace(workspace));
  tile_section_apps(copy);
  return nlohmann::json{{"ok", true}, {"section_id", section_id}};
}

Result<nlohmann::json> set_section_shortcut(Workspace& workspace, const std::string& section_id,
                                            std::uint8_t shortcut_key) {
  // The key range is checked before any lookup, so a bad key is refused even for an unknown
  // section.
  if (shortcut_key < 1 || shortcut_key > 9) return fail("shortcut_key must be 1–9");
  Result<LayerRef> ref = layer_of_section(workspace.screens, section_id);
  RETURN_IF_FAILED(ref);
  // Other sections in the layer may have their keys changed as well; the whole workspace is saved
  // without re-tiling.
  set_shortcut_in_layer(ref->layer(), section_id, shortcut_key);
  RETURN_IF_FAILED(save_workspace(workspace));
  return nlohmann::json{{"ok", true}, {"shortcut_key", shortcut_key}};
}

Result<nlohmann::json> rename_section(Workspace& workspace, const std::string& section_id,
                                      const std::string& name) {
  Result<LayerRef> ref = layer_of_section(workspace.screens, section_id);
  RETURN_IF_FAILED(ref);
  // Relies on layer_of_section above having found the id; only the name changes, so nothing is
  // re-tiled.
  find_section(workspace.screens, section_id)->name = name;
  RETURN_IF_FAILED(save_workspace(workspace));
  return nlohmann::json{{"ok", true}};
}

}  // namespace korvanta
