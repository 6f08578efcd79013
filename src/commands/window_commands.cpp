/*
 * Implements the page's window and workspace commands. Each reads its arguments, reads or changes
 * the workspace under its read or write lock, and saves it to disk after a change. It answers
 * ordered JSON or null. Focusing an app by section key finds the app under a read lock and
 * launches it when it has no pid. It then tiles and focuses the app under the write lock.
 * virtual_desktop_bounds is public and computes the box around all displays.
 */
#include "commands/window_commands.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/workspace_snapshot.h"
#include "macos/ax.h"
#include "macos/spaces.h"
#include "platform/os/platform.h"
#include "workspace_ops/rehydrate.h"
#include "state/space_sets.h"
#include "state/workspace_file.h"
#include "util/json_text.h"
#include "workspace_ops/lookups.h"
#include "workspace_ops/tiling.h"
#include "commands/workspace_reset.h"

namespace korvanta {

namespace {

using Ordered = nlohmann::ordered_json;

CommandReply ordered_reply(const Ordered& value) { return compact_json_text(value); }

CommandReply workspace_snapshot_command(const CommandArgs& args, CommandContext& context) {
  auto include_windows = optional_bool_arg(args, "includeOpenWindows");
  RETURN_IF_FAILED(include_windows);

  // Open windows are included unless the caller passes includeOpenWindows as false.
  return ordered_reply(workspace_snapshot(context.state, context.spaces, include_windows->value_or(true)));
}

CommandReply list_section_apps_command(const CommandArgs& args, CommandContext& context) {
  auto screen_id = text_arg(args, "screenId");
  RETURN_IF_FAILED(screen_id);
  auto section_key = u8_arg(args, "sectionKey");
  RETURN_IF_FAILED(section_key);
  std::vector<AppInstance> apps;
  {
    // The apps are copied inside this block, so the read lock is released before the reply is
    // built.
    auto workspace = context.state.workspace->read();
    auto section = section_by_key(std::as_const(workspace->screens), *screen_id, *section_key);
    RETURN_IF_FAILED(section);
    apps = (*section)->apps;
  }
  return ordered_reply(to_ordered_json(apps));
}

// Restores the focus snapshot when it was taken in this window of this process; it stays stored.
void restore_focus_in(CommandContext& context, std::int32_t pid, std::uint32_t window_index) {
  const std::optional<FocusSnapshot> snapshot = context.state.focus_snapshot.get();
  // Nothing happens without a stored, restorable snapshot or without a restore seam.
  if (!snapshot || !restorable(*snapshot) || !context.seams.restore_focus_snapshot) return;
  // Only a snapshot taken for the same pid and window index is restored.
  if (snapshot->pid == pid && snapshot->window_index == window_index) context.seams.restore_focus_snapshot(*snapshot);
}

CommandReply focus_app_in_section_command(const CommandArgs& args, CommandContext& context) {
  auto screen_id = text_arg(args, "screenId");
  RETURN_IF_FAILED(screen_id);
  auto section_key = u8_arg(args, "sectionKey");
  RETURN_IF_FAILED(section_key);
  auto app_key = u8_arg(args, "appKey");
  RETURN_IF_FAILED(app_key);

  AppInstance app;
  {
    // The app is copied out and the read lock released here, so any launch below runs with no lock
    // held.
    auto workspace = context.state.workspace->read();
    auto section = section_by_key(std::as_const(workspace->screens), *screen_id, *section_key);
    RETURN_IF_FAILED(section);
    const auto& apps = (*section)->apps;
    auto found = std::ranges::find(apps, *app_key, &AppInstance::shortcut_key);
    if (found == apps.end()) return fail("No app with key " + std::to_string(*app_key) + " in section");
    app = *found;
  }

  std::int32_t pid = 0;
  // A known pid is used as it is; otherwise the app is launched by its bundle id, with the
  // stopping flag passed along, and the new pid is used.
  if (app.pid) {
    pid = *app.pid;
  } else {
    auto launched = launch_app_by_bundle_id(app.bundle_id, context.state.stopping);
    RETURN_IF_FAILED(launched);
    pid = *launched;
  }
  // Checked after the launch, so an app without a window id may be launched and still fail here.
  if (app.cg_window_id == 0) {
    return fail("No cg_window_id for app key " + std::to_string(*app_key) + " in section " +
                std::to_string(*section_key));
  }

  {
    // The section is looked up again under the write lock, because the workspace may have changed
    // while no lock was held. A section gone by then skips the update and the tiling, yet the
    // command still answers null.
    auto workspace = context.state.workspace->write();
    auto section = section_by_key(workspace->screens, *screen_id, *section_key);
    if (section) {
      auto& apps = (*section)->apps;
      auto found = std::ranges::find(apps, *app_key, &AppInstance::shortcut_key);
      // Recording the pid lets a later focus of the same key skip the launch.
      if (found != apps.end()) found->pid = pid;
      (void)tile_section_and_focus(**section, WindowRef{pid, app.cg_window_id});
      (void)save_workspace(*workspace);  // the window is focused either way
    }
  }

  // Runs after the write lock is released.
  restore_focus_in(context, pid, app.window_index);
  return null_reply();
}

CommandReply focus_app_by_pid_command(const CommandArgs& args, CommandContext&) {
  auto pid = i32_arg(args, "pid");
  RETURN_IF_FAILED(pid);
  auto windows = list_open_windows();
  RETURN_IF_FAILED(windows);
  // The first open window with that pid is taken; if it lacks a CG window id, the command fails
  // without trying another window of the same pid.
  auto found = std::ranges::find(*windows, *pid, &OpenWindow::pid);
  if (found == windows->end() || found->cg_window_id == 0) {
    return fail("No open window with cg id for pid " + std::to_string(*pid));
  }
  RETURN_IF_FAILED(focus_window(*pid, found->cg_window_id));
  return null_reply();
}

CommandReply virtual_desktop_bounds_command(const CommandArgs&, CommandContext&) {
  auto displays = list_displays();
  RETURN_IF_FAILED(displays);
  const std::array<double, 4> bounds = virtual_desktop_bounds(*displays);
  return ordered_reply(Ordered(bounds));
}

CommandReply mark_layout_setup_done_command(const CommandArgs& args, CommandContext& context) {
  auto screen_id = optional_text_arg(args, "screenId");
  RETURN_IF_FAILED(screen_id);
  auto workspace = context.state.workspace->write();
  auto& screens = workspace->screens;
  Screen* screen = nullptr;
  // Without screenId the first screen is marked; with no screens, none is.
  if (*screen_id) {
    screen = find_screen(screens, **screen_id);
  } else if (!screens.empty()) {
    screen = &screens.front();
  }
  // An id that names no screen marks none; the workspace is saved all the same. The save stores
  // each screen's layers into its Space's desktop and recomputes the workspace's flag.
  if (screen != nullptr) screen->layout_setup_done = true;
  RETURN_IF_FAILED(save_workspace(*workspace));
  return null_reply();
}

CommandReply set_intercept_cmd_tab_command(const CommandArgs& args, CommandContext& context) {
  auto enabled = bool_arg(args, "enabled");
  RETURN_IF_FAILED(enabled);
  // The live flag is set before the workspace lock is taken, so it holds the new value even when
  // the save below fails.
  context.state.intercept_cmd_tab->store(*enabled);
  auto workspace = context.state.workspace->write();
  workspace->intercept_cmd_tab = *enabled;
  RETURN_IF_FAILED(save_workspace(*workspace));
  return null_reply();
}

CommandReply get_intercept_cmd_tab_command(const CommandArgs&, CommandContext& context) {
  // Answers the live flag, not the value stored in the workspace.
  return ordered_reply(Ordered(context.state.intercept_cmd_tab->load()));
}

CommandReply rehydrate_command(const CommandArgs&, CommandContext& context) {
  // The wait for the write lock is given the stopping flag; a lock not obtained means the program
  // is stopping.
  auto workspace = context.state.workspace->write(context.state.stopping);
  if (!workspace.owns_lock()) return fail(std::string(kProgramStopping));
  auto lines = run_rehydrate(*workspace, context.state.stopping);
  RETURN_IF_FAILED(lines);
  return ordered_reply(Ordered(*lines));
}

CommandReply reset_workspace_command(const CommandArgs&, CommandContext& context) {
  RETURN_IF_FAILED(reset_live_workspace(context.state, context.spaces, context.overlay, context.shell));
  return null_reply();
}

CommandReply save_workspace_command(const CommandArgs& args, CommandContext& context) {
  auto given = workspace_arg(args, "workspace");
  RETURN_IF_FAILED(given);
  // Written from the page's copy with no lock held; installed only once it is on disk.
  RETURN_IF_FAILED(save_workspace(*given));
  *context.state.workspace->write() = std::move(*given);
  return null_reply();
}

}  // namespace

std::array<double, 4> virtual_desktop_bounds(const std::vector<DisplayInfo>& displays) {
  // With no displays, a 1920 by 1080 desktop at the origin is assumed.
  if (displays.empty()) return {0, 0, 1920, 1080};
  // Seeded from the first display so min and max start from real values; that display is visited
  // again in the loop without changing them.
  double left = displays.front().x;
  double top = displays.front().y;
  double right = displays.front().x + displays.front().width;
  double bottom = displays.front().y + displays.front().height;
  for (const DisplayInfo& display : displays) {
    left = std::min(left, display.x);
    top = std::min(top, display.y);
    right = std::max(right, display.x + display.width);
    bottom = std::max(bottom, display.y + display.height);
  }
  // Answers x, y, width, height. Example: a 1920x1080 display at 0,0 and a 1280x1024 one at
  // -1280,100 give left -1280, top 0, right 1920 and bottom 1124, so the answer is {-1280, 0,
  // 3200, 1124}.
  return {left, top, right - left, bottom - top};
}

std::vector<CommandRow> window_command_rows() {
  return {
      {"get_workspace_snapshot", workspace_snapshot_command},
      {"focus_app_in_section", focus_app_in_section_command},
      {"focus_app_by_pid", focus_app_by_pid_command},
      {"get_virtual_desktop_bounds", virtual_desktop_bounds_command},
      {"list_section_apps", list_section_apps_command},
      {"mark_layout_setup_done", mark_layout_setup_done_command},
      {"set_intercept_cmd_tab", set_intercept_cmd_tab_command},
      {"get_intercept_cmd_tab", get_intercept_cmd_tab_command},
      {"rehydrate", rehydrate_command},
      {"reset_workspace", reset_workspace_command},
      {"save_workspace_cmd", save_workspace_command},
  };
}

}  // namespace korvanta
