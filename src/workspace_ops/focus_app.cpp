/*
 * Focuses an assigned window. The assignment is found as the first match in walk order, by pid
 * when one is given and otherwise by assignment id. When an id-matched assignment has no pid, its
 * application is started by bundle id. The new pid is recorded and the workspace is saved on a
 * best-effort basis before the window is focused.
 */
#include "workspace_ops/focus_app.h"

#include "macos/ax.h"
#include "workspace_ops/rehydrate.h"
#include "state/workspace_file.h"
#include "workspace_ops/lookups.h"

namespace korvanta {

namespace {

// The first assignment in walk order (screens, current layers, sections, apps) that matches.
template <class Match>
AppInstance* first_assignment(Workspace& workspace, Match match) {
  for (Section* section : live_sections(workspace.screens)) {
    for (AppInstance& app : section->apps) {
      if (match(app)) return &app;
    }
  }
  return nullptr;
}

Result<nlohmann::json> focused(std::int32_t pid, std::uint32_t cg_window_id) {
  RETURN_IF_FAILED(focus_window(pid, cg_window_id));
  return nlohmann::json{{"cg_window_id", cg_window_id}, {"ok", true}, {"pid", pid}};
}

}  // namespace

Result<nlohmann::json> focus_app(Workspace& workspace, const std::optional<std::string>& app_id,
                                 std::optional<std::int32_t> pid, std::stop_token stop) {
  if (pid) {
    // Only the first assignment with this pid counts. If it has window number 0, this fails even
    // when a later assignment of the same pid has a number.
    const AppInstance* app = first_assignment(workspace, [&](const AppInstance& a) { return a.pid == pid; });
    if (!app || app->cg_window_id == 0) return fail("No cg_window_id for assigned pid " + std::to_string(*pid));
    return focused(*pid, app->cg_window_id);
  }
  if (!app_id) return fail("focus_app requires app_id or pid");
  AppInstance* app = first_assignment(workspace, [&](const AppInstance& a) { return a.id == *app_id; });
  if (!app) return fail("Unknown app_id " + *app_id);
  if (app->cg_window_id == 0) return fail("No cg_window_id for app_id " + *app_id);
  if (app->pid) return focused(*app->pid, app->cg_window_id);

  // Waits for the application to start unless `stop` is requested; any failure is passed on
  // unchanged.
  auto launched = launch_app_by_bundle_id(app->bundle_id, std::move(stop));
  RETURN_IF_FAILED(launched);
  // Stored before the save, so the in-memory assignment keeps the pid even when the save fails.
  app->pid = *launched;
  // The window is what the caller asked for; a failed save only costs the remembered pid.
  (void)save_workspace(workspace);
  return focused(*launched, app->cg_window_id);
}

}  // namespace korvanta
