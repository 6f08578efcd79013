/*
 * Restores window placement for the active layer of every screen. It walks each section's app
 * assignments in order, finds or launches each application, waits until it shows a window, and
 * then sets the assigned window's frame to the section rectangle. Every polling loop sleeps
 * through the clock's sleep_unless_stopped, so a stop request ends the wait, and the walk then
 * returns kProgramStopping without saving. Launching first asks the platform to open the
 * application's URL and falls back to the open tool. Each assignment adds one log line, and the
 * pids found are written back into the workspace before it is saved.
 */
#include "workspace_ops/rehydrate.h"

#include <algorithm>
#include <chrono>

#include "macos/ax.h"
#include "platform/os/platform.h"
#include "state/workspace_file.h"
#include "workspace_ops/operation_table.h"

namespace korvanta {

namespace {

using namespace std::chrono_literals;

// 50 polls at 100 ms each give the 5 s process wait quoted in the failure messages.
constexpr int kProcessPolls = 50;
constexpr auto kProcessPollInterval = 100ms;
// About 75 window checks (15 s at 200 ms steps). Because the wait runs against a deadline, a slow
// window listing uses up the time rather than adding to it.
constexpr auto kWindowWait = 15s;
constexpr auto kWindowPollInterval = 200ms;

os::Clock& clock() { return *os::platform().clock; }

// The common failure for every wait that the stop token cuts short.
std::unexpected<std::string> stopping() { return fail(std::string(kProgramStopping)); }

// Checks, then sleeps, up to 50 times: the pid once the process appeared; otherwise `not_appeared`.
// The stop ends the wait.
Result<std::int32_t> await_started(const std::string& bundle_id, std::stop_token stop, std::string not_appeared) {
  for (int poll = 0; poll < kProcessPolls; ++poll) {
    // The check comes before the sleep, so an application that is already up returns without any
    // delay.
    if (auto pid = find_running_app(bundle_id)) return *pid;
    if (!clock().sleep_unless_stopped(kProcessPollInterval, stop)) return stopping();
  }
  return fail(std::move(not_appeared));
}

std::string describe_exit(const os::ExitStatus& status) {
  // Tells a process killed by a signal apart from one that exited with a code, for example
  // "signal: 9" versus "exit status: 1".
  if (status.signalled) return "signal: " + std::to_string(status.code);
  return "exit status: " + std::to_string(status.code);
}

bool shows_a_window(std::int32_t pid) {
  auto windows = list_open_windows();
  // A failed window listing counts as no window, so the caller keeps polling until its deadline.
  return windows && std::ranges::any_of(*windows, [&](const OpenWindow& window) { return window.pid == pid; });
}

// Polls the window list every 200 ms until the process shows some window or 15 s have passed;
// false also when the stop ended the wait.
bool await_any_window(std::int32_t pid, std::stop_token stop) {
  // The deadline is fixed once, before the first check.
  const auto deadline = clock().now() + kWindowWait;
  while (clock().now() < deadline) {
    if (shows_a_window(pid)) return true;
    if (!clock().sleep_unless_stopped(kWindowPollInterval, stop)) return false;
  }
  return false;
}

// A wait that the stop ended leaves a line that the caller drops, and moves nothing.
void rehydrate_app(AppInstance& app, const Section& section, std::vector<std::string>& lines, std::stop_token stop) {
  // An application that is already running is reused without launching. Its current pid is what
  // gets stored.
  std::optional<std::int32_t> pid = find_running_app(app.bundle_id);
  if (!pid) {
    lines.push_back("Launching " + app.bundle_id);
    auto launched = launch_app_by_bundle_id(app.bundle_id, stop);
    if (!launched) {
      lines.push_back("Failed to launch " + app.bundle_id + ": " + launched.error());
      return;
    }
    pid = *launched;
  }
  // Stored before the window wait, so a timeout or a stop still leaves the current pid in the
  // workspace.
  app.pid = pid;
  if (!await_any_window(*pid, std::move(stop))) {
    lines.push_back("Timed out waiting for window of " + app.bundle_id + " (pid " + std::to_string(*pid) + ")");
    return;
  }
  // A zero window number gives nothing to move; the application was still started and waited for.
  if (app.cg_window_id == 0) {
    lines.push_back("Skip tile " + app.bundle_id + " — missing cg_window_id");
    return;
  }
  // The frame is the section's stored rectangle, passed through as it is.
  auto moved = set_window_frame(*pid, app.cg_window_id, section.x, section.y, section.width, section.height);
  if (!moved) {
    lines.push_back("Failed to tile " + app.bundle_id + ": " + moved.error());
    return;
  }
  lines.push_back("Tiled " + app.bundle_id + " (pid " + std::to_string(*pid) + " cg " +
                  std::to_string(app.cg_window_id) + "), section " + section.name);
}

}  // namespace

std::optional<std::int32_t> find_running_app(const std::string& bundle_id) {
  for (const os::RunningApplication& running : running_applications()) {
    if (app_identity(running).first == bundle_id) return running.pid;
  }
  return std::nullopt;
}

Result<std::int32_t> launch_app_by_bundle_id(const std::string& bundle_id, std::stop_token stop) {
  // Returns the pid of an application that is already running, without opening anything.
  if (auto pid = find_running_app(bundle_id)) return *pid;
  os::Applications& applications = *os::platform().applications;
  auto url = applications.url_for_bundle_id(bundle_id);
  // When there is no URL for the bundle id or opening it fails, the open tool is tried instead,
  // and it does its own 5 s wait.
  if (!url || !applications.open_url(*url)) return open_by_bundle_id(bundle_id, std::move(stop));
  return await_started(bundle_id, std::move(stop), "Launched " + bundle_id + " but process did not appear within 5s");
}

Result<std::int32_t> open_by_bundle_id(const std::string& bundle_id, std::stop_token stop) {
  // The bundle id goes to the tool as a separate argument.
  auto status = os::platform().processes->run(kOpenTool, {"-b", bundle_id});
  if (!status) return fail("failed to spawn open: " + status.error());
  // The tool ran but reported failure, usually for an unknown bundle id; no process wait follows.
  if (!status->success()) {
    return fail("open -b " + bundle_id + " exited with " + describe_exit(*status) + ". Check the bundle identifier.");
  }
  return await_started(bundle_id, std::move(stop),
                       "open -b " + bundle_id + " succeeded but process did not appear within 5s");
}

Result<std::vector<std::string>> run_rehydrate(Workspace& workspace, std::stop_token stop) {
  // Checked before the walk, so without permission nothing is launched and nothing is saved.
  if (!os::platform().accessibility->is_trusted()) {
    return fail(
        "Accessibility permission required. Enable Korvanta in System Settings → Privacy & Security → "
        "Accessibility, then relaunch.");
  }
  std::vector<std::string> lines;
  for (Screen& screen : workspace.screens) {
    // A screen whose active_layer index is out of range is skipped instead of failing the whole
    // walk.
    if (screen.active_layer >= screen.layers.size()) continue;
    for (Section& section : screen.layers[screen.active_layer].sections) {
      for (AppInstance& app : section.apps) {
        rehydrate_app(app, section, lines, stop);
        // Checked after every assignment: a stopped wait only adds a log line inside
        // rehydrate_app, so this is where it becomes kProgramStopping and the save below is
        // skipped.
        if (stop.stop_requested()) return stopping();
      }
    }
  }
  // Persists the pids stored during the walk; a failed save fails the call even though windows may
  // already have moved.
  RETURN_IF_FAILED(save_workspace(workspace));
  return lines;
}

Result<nlohmann::json> rehydrate_workspace(Workspace& workspace, std::stop_token stop) {
  auto lines = run_rehydrate(workspace, std::move(stop));
  RETURN_IF_FAILED(lines);
  return nlohmann::json{{"log", *lines}, {"ok", true}};
}

}  // namespace korvanta
