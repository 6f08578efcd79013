/*
 * Builds the router over real processes and the desktop's simulated apps, ends the tap thread and
 * closes the servers on teardown, installs the fixture-backed platform, and builds overlay chrome
 * over the process state.
 */
#include "process.h"

#include "autostart.h"
#include "platform/sim/fixture.h"
#include "rehydrate.h"

namespace korvanta {

Process::Process() : processes(real_processes, desktop.apps, {kOpenTool, kLaunchctlTool, kIdTool}) {}

Process::~Process() {
  // A running tap thread ends after its current pass.
  stop_event_tap_thread(event_tap);
  if (mcp_server) mcp_server->close();
  if (tray_server) tray_server->close();
}

Status install_platform(Process& process, const std::string& desktop_fixture) {
  // A fixture that fails to load returns before installed_platform is touched, so nothing is
  // installed.
  if (Status loaded = sim::load_fixture_file(process.desktop, desktop_fixture); !loaded) return loaded;
  os::Platform primitives = process.desktop.platform(process.clock, process.threads);
  primitives.users = &process.users;
  primitives.processes = &process.processes;
  process.installed_platform.emplace(primitives);
  return {};
}

OverlayChrome overlay_chrome_of(Process& process, shell::Shell& shell) {
  return OverlayChrome(shell, *process.state, process.dock, process.overlay_trigger);
}

}  // namespace korvanta
