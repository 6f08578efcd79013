#include "program/setup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "startup/autostart.h"
#include "desktop_events/overlay/dock_chrome.h"
#include "mcp/server.h"
#include "startup/menu_helper_launcher.h"
#include "desktop_events/overlay/overlay_chrome.h"
#include "macos/displays.h"
#include "desktop_events/event_tap.h"
#include "macos/spaces.h"
#include "desktop_events/spaces_handler.h"
#include "platform/os/platform.h"
#include "state/prefs.h"
#include "shell/app_context.h"
#include "tray/tray_http.h"
#include "util/allocator.h"
#include "util/fatal.h"
#include "util/log.h"
#include "util/open_files.h"

namespace korvanta {
namespace {

constexpr const char* kTarget = "korvanta_lib";
constexpr const char* kAutostartTarget = "korvanta_lib::autostart";

// What the event tap and its workers reach of the program; the overlay windows are set up first.
TapApp tap_app_of(shell::Shell& shell, Process& process) {
  return TapApp{&shell, &*process.overlay, process.state, &process.workers, &process.spaces};
}

// One hidden overlay window per display. Without them (no display list, a window the shell would not
// make) the overlay creates its windows when it is first shown.
void prepare_overlays(OverlayChrome& overlay) {
  auto displays = list_displays();
  Status prepared = displays ? overlay.prepare_overlay_windows(*displays) : fail(displays.error());
  if (!prepared) {
    log::warn(kTarget, "prepare_overlay_windows failed", {{"error", prepared.error()}});
    return;
  }
  overlay.hide_overlay_windows();
}

// On a first run the tap starts unarmed, and the first-run worker arms it once the tap is stable
// and then keeps the login item current.
void start_event_tap(shell::Shell& shell, Process& process, bool onboarding_completed,
                     const std::function<Status()>& first_run_arm) {
  if (onboarding_completed) kick_event_tap(process.event_tap);
  if (!start_event_tap_thread(process.event_tap, tap_app_of(shell, process), process.state->intercept_cmd_tab)) {
    fatal("spawn event tap thread");
  }
  if (onboarding_completed) return;
  // Refused because the program is stopping (a quit during set-up), the arm has nothing to do.
  if (!process.workers.spawn("korvanta-first-run-arm", [first_run_arm] { startup_arm_and_login_item(first_run_arm); }) &&
      !process.workers.stopping()) {
    fatal("failed to spawn thread");
  }
}

// A missing settings window, or a refused hide, changes nothing that follows.
void hide_settings_window(shell::Shell& shell) { (void)shell.hide(std::string(shell::kSettingsLabel)); }

// Keeps the agent file pointing at this bundle, once onboarding is done (until then the first-run
// worker does it after arming). The preferences are read again: the user may have turned the login
// item off since set-up began.
void refresh_login_item_at_start(const Prefs& at_start) {
  if (!at_start.launch_at_login || !at_start.onboarding_completed) return;
  if (!load_prefs().launch_at_login) return;
  if (Status refreshed = refresh_login_item(); !refreshed) {
    log::warn(kAutostartTarget, "failed to refresh launch-at-login agent", {{"error", refreshed.error()}});
  }
}

// Nothing here depends on the answer: without the permission windows cannot be moved until the user
// grants it and starts the program again.
void warn_when_not_trusted() {
  if (!os::platform().accessibility->is_trusted()) log::warn(kTarget, kNotTrustedWarning);
}

}  // namespace

void prepare_process() {
  tune_allocator();
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // open() returns the lowest free descriptor, which is this one while the lower ones are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  raise_open_file_limit();
}

void setup_app(shell::Shell& shell, Process& process) {
  const Prefs prefs = load_prefs();
  // No Dock icon: the program lives in the menu bar (through its helper) and its overlay.
  set_activation_policy(shell, os::ActivationPolicy::accessory);
  // An overlay page that starts afresh (its window made anew, or its page loaded again after its
  // web process ended) has drawn and heard nothing of the overlay yet.
  shell.on_page_started([&trigger = process.overlay_trigger](const std::string& label) {
    if (is_overlay_label(label)) page_restarted(trigger, label);
  });
  prepare_overlays(process.overlay.emplace(overlay_chrome_of(process, shell)));
  // An overlay page gone (its web process ended, or does not answer) while the overlay is shown, or
  // on its way, puts the overlay away, as Escape does: the user is not left with an overlay that
  // cannot answer, and the reloaded page starts from the put-away overlay as every page does.
  shell.on_page_gone([&shell, &process](const std::string& label) {
    if (is_overlay_label(label) && process.overlay_trigger.overlay_visible) {
      hide_overlay_async(process.overlay_trigger, tap_app_of(shell, process));
    }
  });
  // Escape typed into an overlay window that cannot show what it does puts the overlay away, as the
  // event tap's Escape does, in order with the shows on the main thread: typed while the page is
  // gone (loading again), the page that would have heard it cannot; typed before the window is on
  // the screen (the moment Cmd+Tab opened it, its windows waiting for their pages), it cancels the
  // opening, and no window comes out for it. Any other key goes to the page, when there is one.
  shell.on_unseen_key([&shell, &process](const std::string& label, const std::string& key) {
    if (!is_overlay_label(label) || key != "Escape") return false;
    hide_overlay_async(process.overlay_trigger, tap_app_of(shell, process));
    return true;
  });
  hide_settings_window(shell);
  launch_menu_helper(process.workers);
  refresh_login_item_at_start(prefs);
  warn_when_not_trusted();
  // Armed before the tap thread starts, so its first tap already sees it.
  set_cmd_tab_armed(process.event_tap, prefs.onboarding_completed);
  const TrayApp tray = program_tray_app(shell, *process.overlay, process.state, process.spaces, process.event_tap,
                                        [&process] { process.quit(0); });
  start_event_tap(shell, process, prefs.onboarding_completed, tray.first_run_arm);
  // The first Space snapshot; a failed query leaves it empty until the next one succeeds.
  (void)refresh_space_snapshot(process.spaces);
  // The handler before the observers, so that no notification finds it missing.
  register_spaces_changed_handler(process.spaces, shell, *process.overlay, process.state);
  install_space_observers(process.spaces);
  // The servers, MCP first; a failure to bind is logged by the server and set-up goes on.
  process.mcp_server = mcp::run_mcp_server(process.http_runtime, process.state, process.mcp_address);
  process.tray_server = run_tray_server(process.http_runtime, tray, process.tray_address);
}

}  // namespace korvanta
