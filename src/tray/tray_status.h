#pragma once
// The status object of the tray-control server: the Cmd+Tab interceptor's counters and flags, the
// overlay's state, a few counts of the live workspace's first screen and the frontmost application.
// Every key is always present; the object's keys are in byte order at every level.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "desktop_events/event_tap.h"
#include "state/workspace.h"

namespace korvanta {

// What the live workspace tells about Cmd+Tab and the first screen (its live layers).
struct WorkspaceStatus {
  std::uint64_t active_layer = 0;            // 0 without screens
  std::uint64_t assigned_section_count = 0;  // sections of the first screen holding at least one app
  // Every screen has exactly one layer of exactly one section (true without screens): Cmd+Tab then
  // reaches the system switcher.
  bool cmd_tab_would_passthrough = true;
  std::uint64_t layer_count = 0;
  bool layout_setup_done = false;  // the first screen's; the workspace's own without screens
  // The first screen has a layer, each layer a section and each section an app.
  bool screen_fully_assigned = false;
  std::uint64_t section_count = 0;
  friend bool operator==(const WorkspaceStatus&, const WorkspaceStatus&) = default;
};

WorkspaceStatus workspace_status(const Workspace& workspace);

struct TapStatus {
  bool has_listen_access = false;  // Input Monitoring granted
  bool intercept_enabled = false;  // the user's Cmd+Tab setting
  bool tap_enabled = false;
  bool tap_running = false;
};

struct TrayStatus {
  bool accessibility = false;
  bool cmd_tab_armed = false;
  std::string frontmost_app_name;  // "" when there is no frontmost application
  std::string frontmost_bundle_id;
  std::string overlay_mode = "IDLE";
  bool overlay_visible = false;
  TapStatus tap;
  std::uint64_t tap_callback_count = 0;
  std::uint64_t tap_cmd_tab_count = 0;
  std::uint64_t tap_cmd_tab_passthrough_count = 0;
  std::uint64_t tap_epoch = 0;
  std::uint64_t tile_set_frame_count = 0;
  // Without application state every workspace flag reads false and every count 0.
  WorkspaceStatus workspace{.cmd_tab_would_passthrough = false};
};

// Reads every source now: the interceptor's flags and counters, the permissions, the overlay, the
// workspace (under one short read lock, held across no platform call) and the frontmost
// application. Never fails; without application state the workspace values read false and 0 and
// the overlay mode "IDLE".
TrayStatus build_tray_status(AppState* state, EventTap& tap);

// `cmd_tab_ok` is derived: interception on, a running enabled tap, listen access, and armed.
// `ok` is always true.
nlohmann::json tray_status_json(const TrayStatus& status);

}  // namespace korvanta
