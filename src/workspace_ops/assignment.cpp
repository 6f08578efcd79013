/*
 * Edits section assignments in the workspace and answers with JSON replies. Assigning looks up the
 * target section, finds the open window whose pid and window number both match, drops every
 * existing assignment of that window number from the current layers, and appends a new one with a
 * fresh UUID and the next key. The workspace is saved before any window moves. Tiling then works
 * from a copy of the section. Unassigning removes matches by id or pid and saves only when
 * something was removed.
 */
#include "workspace_ops/assignment.h"

#include <algorithm>
#include <cmath>

#include "macos/ax.h"
#include "state/workspace_file.h"
#include "util/uuid.h"
#include "workspace_ops/lookups.h"
#include "workspace_ops/sections.h"
#include "workspace_ops/tiling.h"

namespace korvanta {

namespace {

// JSON has no NaN or infinity, so such a coordinate goes into the reply as null.
nlohmann::json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::json frame_json(const Section& section) {
  return {{"height", finite_or_null(section.height)},
          {"width", finite_or_null(section.width)},
          {"x", finite_or_null(section.x)},
          {"y", finite_or_null(section.y)}};
}

}  // namespace

Result<nlohmann::json> assign_window_to_section(Workspace& workspace, std::int32_t pid,
                                                const std::string& section_id, std::uint32_t cg_window_id,
                                                bool raise) {
  auto location = locate_section(workspace.screens, section_id);
  RETURN_IF_FAILED(location);
  // Defensive: the location was read from these screens, so its screen exists.
  if (find_screen(workspace.screens, location->screen_id) == nullptr) {
    return fail(unknown_screen_error(location->screen_id));
  }
  auto windows = list_open_windows();
  RETURN_IF_FAILED(windows);
  auto window = std::ranges::find_if(*windows, [&](const OpenWindow& open) {
    return open.pid == pid && open.cg_window_id == cg_window_id;
  });
  if (window == windows->end()) {
    return fail("No open window for pid " + std::to_string(pid) + " cg_window_id " + std::to_string(cg_window_id));
  }
  // The window was matched on this very number, so this fires only when the caller passed 0.
  if (window->cg_window_id == 0) {
    return fail("cg_window_id required to assign pid " + std::to_string(pid) + " (" + window->app_name + ")");
  }

  // A window belongs to one section at a time.
  for (Section* section : live_sections(workspace.screens)) {
    // Matches on the window number alone, whatever the pid. This runs before the target section is
    // looked up, so an older entry for the window in the target section itself is dropped too.
    std::erase_if(section->apps, [&](const AppInstance& app) { return app.cg_window_id == cg_window_id; });
  }
  Section* section = find_section(workspace.screens, section_id);
  if (!section) return fail(unknown_section_error(section_id));  // defensive: located above
  AppInstance app;
  app.id = new_uuid();
  app.bundle_id = window->bundle_id;
  app.name = window->app_name;
  app.pid = pid;
  app.window_index = window->window_index;
  app.window_title = window->title;
  app.cg_window_id = cg_window_id;
  // Chosen after the removal above, among the apps the section still holds.
  app.shortcut_key = next_app_key(section->apps);
  section->apps.push_back(app);

  const Section copy = *section;
  // A failed save returns here before any tiling, while the in-memory assignment stays changed.
  RETURN_IF_FAILED(save_workspace(workspace));
  if (raise) {
    tile_section_and_focus(copy, WindowRef{pid, cg_window_id});
  } else {
    tile_section_apps(copy);
  }
  return nlohmann::json{{"cg_window_id", cg_window_id},
                        {"frame", frame_json(copy)},
                        {"ok", true},
                        {"pid", pid},
                        {"raised", raise},
                        {"section_id", section_id},
                        {"shortcut_key", app.shortcut_key},
                        {"window_index", app.window_index},
                        {"window_title", app.window_title}};
}

Result<nlohmann::json> unassign_app(Workspace& workspace, const std::optional<std::string>& app_id,
                                    std::optional<std::int32_t> pid) {
  std::size_t removed = 0;
  for (Section* section : live_sections(workspace.screens)) {
    removed += std::erase_if(section->apps, [&](const AppInstance& app) {
      // Either key matches. Passing both removes every assignment that has the id or the pid.
      return (app_id && app.id == *app_id) || (pid && app.pid == pid);
    });
  }
  // Nothing matched, so nothing is saved.
  if (removed == 0) return fail("No matching app assignment found");
  RETURN_IF_FAILED(save_workspace(workspace));
  return nlohmann::json{{"ok", true}};
}

}  // namespace korvanta
