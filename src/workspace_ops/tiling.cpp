/*
 * Moves assigned windows into their section rectangles and focuses windows in a left-to-right
 * order, writing one text line per window. tile_section_apps does the moving; the section, layer
 * and request wrappers all call it. raise_order builds a window list, which raise_windows then
 * focuses in sequence.
 */
#include "workspace_ops/tiling.h"

#include <algorithm>

#include "macos/ax.h"
#include "workspace_ops/lookups.h"

namespace korvanta {

namespace {

std::string window_text(std::int32_t pid, std::uint32_t cg) {
  return "pid " + std::to_string(pid) + " cg " + std::to_string(cg);
}

nlohmann::json log_reply(const std::vector<std::string>& lines) { return {{"log", lines}, {"ok", true}}; }

}  // namespace

std::vector<std::string> tile_section_apps(const Section& section) {
  std::vector<std::string> lines;
  for (const AppInstance& app : section.apps) {
    // An app with no pid is passed over without a log line. An app with a pid but cg_window_id 0
    // gets a skip line.
    if (!app.pid) continue;
    if (app.cg_window_id == 0) {
      lines.push_back("skip tile " + app.bundle_id + " — missing cg_window_id");
      continue;
    }
    // Every window gets the section's full frame, so several apps of one section end up on the
    // same rectangle.
    auto moved = set_window_frame(*app.pid, app.cg_window_id, section.x, section.y, section.width, section.height);
    if (moved) {
      lines.push_back("tiled " + window_text(*app.pid, app.cg_window_id) + " → " + section.name);
    } else {
      lines.push_back("tile " + window_text(*app.pid, app.cg_window_id) + ": " + moved.error());
    }
  }
  return lines;
}

std::vector<std::string> tile_section_and_focus(const Section& section, std::optional<WindowRef> target) {
  std::vector<std::string> lines = tile_section_apps(section);
  if (!target) return lines;
  auto focused = focus_window(target->pid, target->cg_window_id);
  const std::string window = window_text(target->pid, target->cg_window_id);
  lines.push_back(focused ? "focused " + window : "focus " + window + ": " + focused.error());
  return lines;
}

Result<std::vector<std::string>> tile_layer_sections(const std::vector<Screen>& screens,
                                                     const std::string& screen_id, std::size_t layer_index) {
  auto layer = layer_at(screens, screen_id, layer_index);
  RETURN_IF_FAILED(layer);
  std::vector<std::string> lines;
  // Each section's lines are appended in list order, so the log reads section by section.
  for (const Section& section : (*layer)->sections) {
    std::ranges::move(tile_section_apps(section), std::back_inserter(lines));
  }
  return lines;
}

std::vector<WindowRef> raise_order(const std::vector<Section>& sections) {
  std::vector<const Section*> ordered;
  for (const Section& section : sections) ordered.push_back(&section);
  // A position that is not a number compares equal on x and falls through to the key.
  std::ranges::stable_sort(ordered, [](const Section* a, const Section* b) {
    if (a->x < b->x) return true;
    if (b->x < a->x) return false;
    // For sections at x 0, 0 and 500 with keys 2, 1 and 3, the order is key 1, key 2, then the
    // section at 500. Because stable_sort keeps list order, equal keys keep their original order
    // too.
    return a->shortcut_key < b->shortcut_key;
  });
  std::vector<WindowRef> order;
  for (const Section* section : ordered) {
    for (const AppInstance& app : section->apps) {
      // Windows lacking a pid or a window number are left out here, so raise_windows neither tries
      // them nor logs them.
      if (app.pid && app.cg_window_id != 0) order.push_back({*app.pid, app.cg_window_id});
    }
  }
  return order;
}

std::vector<std::string> raise_windows(const std::vector<WindowRef>& order) {
  std::vector<std::string> lines;
  for (const WindowRef& window : order) {
    auto raised = focus_window(window.pid, window.cg_window_id);
    const std::string text = window_text(window.pid, window.cg_window_id);
    lines.push_back(raised ? "raised " + text : "raise " + text + ": " + raised.error());
  }
  return lines;
}

Result<std::vector<std::string>> raise_layer_windows(const std::vector<Screen>& screens,
                                                     const std::string& screen_id, std::size_t layer_index) {
  auto layer = layer_at(screens, screen_id, layer_index);
  RETURN_IF_FAILED(layer);
  return raise_windows(raise_order((*layer)->sections));
}

Result<nlohmann::json> tile_section(const Workspace& workspace, const std::string& section_id) {
  const Section* section = find_section(workspace.screens, section_id);
  if (!section) return fail(unknown_section_error(section_id));
  return log_reply(tile_section_apps(*section));
}

Result<nlohmann::json> tile_layer(const Workspace& workspace, const std::string& screen_id, std::size_t layer_index) {
  auto lines = tile_layer_sections(workspace.screens, screen_id, layer_index);
  RETURN_IF_FAILED(lines);
  return log_reply(*lines);
}

}  // namespace korvanta
