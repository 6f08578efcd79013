/*
 * Turns the program's live state into the tray status object. workspace_status reduces a workspace
 * to the counts of its first screen, plus one Cmd+Tab flag taken over all screens.
 * build_tray_status samples the event tap's atomics, the platform permissions, the workspace and
 * the frontmost application into a TrayStatus, and tray_status_json renders that as the reply.
 * Each value is loaded on its own, so the object is a set of samples rather than one consistent
 * snapshot.
 */
#include "tray/tray_status.h"

#include <algorithm>

#include "macos/ax.h"
#include "platform/os/platform.h"

namespace korvanta {

namespace {

// A section counts as assigned once it holds at least one app; the count and the full-assignment
// test both use this, so they always agree.
bool has_apps(const Section& section) { return !section.apps.empty(); }

}  // namespace

WorkspaceStatus workspace_status(const Workspace& workspace) {
  WorkspaceStatus status;
  // This is checked over every screen, not just the first; all_of over an empty list is true, so a
  // workspace without screens reports passthrough.
  status.cmd_tab_would_passthrough = std::ranges::all_of(workspace.screens, [](const Screen& screen) {
    return screen.layers.size() == 1 && screen.layers[0].sections.size() == 1;
  });
  // Without screens only the setup flag has a source; active_layer and every count keep their 0
  // defaults.
  if (workspace.screens.empty()) {
    status.layout_setup_done = workspace.layout_setup_done;
    return status;
  }
  const Screen& first = workspace.screens.front();
  status.layout_setup_done = first.layout_setup_done;
  status.active_layer = first.active_layer;
  status.layer_count = first.layers.size();
  // This starts true only when there is a layer; the loop clears it for an empty layer or for any
  // section without apps. Example: one layer whose sections hold 2 and 0 apps gives section_count
  // 2, assigned_section_count 1 and screen_fully_assigned false.
  status.screen_fully_assigned = !first.layers.empty();
  for (const Layer& layer : first.layers) {
    status.section_count += layer.sections.size();
    status.assigned_section_count += static_cast<std::uint64_t>(std::ranges::count_if(layer.sections, has_apps));
    if (layer.sections.empty() || !std::ranges::all_of(layer.sections, has_apps)) status.screen_fully_assigned = false;
  }
  return status;
}

TrayStatus build_tray_status(AppState* state, EventTap& tap) {
  TrayStatus status;
  os::Platform& platform = os::platform();
  // Null state reads as interception off, and the remaining reads still run.
  status.tap.intercept_enabled = state != nullptr && state->intercept_cmd_tab->load();
  status.tap.has_listen_access =
      platform.input_monitoring != nullptr && platform.input_monitoring->listen_access() == os::ListenAccess::granted;
  status.tap.tap_running = tap.state.tap_running.load();
  status.tap.tap_enabled = tap.state.tap_enabled.load();
  status.accessibility = platform.accessibility != nullptr && platform.accessibility->is_trusted();
  status.cmd_tab_armed = tap.state.cmd_tab_armed.load();
  status.tap_epoch = tap.state.tap_epoch.load();
  status.tap_callback_count = tap.state.tap_callback_count.load();
  status.tap_cmd_tab_count = tap.state.tap_cmd_tab_count.load();
  status.tap_cmd_tab_passthrough_count = tap.state.tap_cmd_tab_passthrough_count.load();
  // The workspace is read and reduced within this one statement, so the frontmost_app platform
  // call below runs after that read is over.
  if (state != nullptr) status.workspace = workspace_status(*state->workspace->read());
  status.overlay_visible = tap.trigger.overlay_visible.load();
  status.tile_set_frame_count = tap.state.tile_set_frame_count.load();
  // With no frontmost application both names keep their empty defaults.
  if (auto frontmost = frontmost_app()) {
    status.frontmost_app_name = frontmost->app_name;
    status.frontmost_bundle_id = frontmost->bundle_id;
  }
  if (state != nullptr) status.overlay_mode = state->overlay_mode.get();
  return status;
}

nlohmann::json tray_status_json(const TrayStatus& status) {
  const TapStatus& tap = status.tap;
  const WorkspaceStatus& workspace = status.workspace;
  const bool cmd_tab_ok =
      tap.intercept_enabled && tap.tap_running && tap.tap_enabled && tap.has_listen_access && status.cmd_tab_armed;
  return {
      {"accessibility", status.accessibility},
      {"active_layer", workspace.active_layer},
      {"assigned_section_count", workspace.assigned_section_count},
      {"cmd_tab_armed", status.cmd_tab_armed},
      {"cmd_tab_ok", cmd_tab_ok},
      {"cmd_tab_would_passthrough", workspace.cmd_tab_would_passthrough},
      {"frontmost_app_name", status.frontmost_app_name},
      {"frontmost_bundle_id", status.frontmost_bundle_id},
      {"layer_count", workspace.layer_count},
      {"layout_setup_done", workspace.layout_setup_done},
      {"ok", true},
      {"overlay_mode", status.overlay_mode},
      {"overlay_visible", status.overlay_visible},
      {"screen_fully_assigned", workspace.screen_fully_assigned},
      {"section_count", workspace.section_count},
      {"tap",
       {{"has_listen_access", tap.has_listen_access},
        {"intercept_enabled", tap.intercept_enabled},
        {"tap_enabled", tap.tap_enabled},
        {"tap_running", tap.tap_running}}},
      {"tap_callback_count", status.tap_callback_count},
      {"tap_cmd_tab_count", status.tap_cmd_tab_count},
      {"tap_cmd_tab_passthrough_count", status.tap_cmd_tab_passthrough_count},
      {"tap_epoch", status.tap_epoch},
      {"tile_set_frame_count", status.tile_set_frame_count},
  };
}

}  // namespace korvanta
