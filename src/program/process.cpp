#include "program/process.h"

#include "startup/autostart.h"
#include "platform/sim/fixture.h"
#include "workspace_ops/rehydrate.h"

namespace korvanta {

Process::Process() : processes(real_processes, desktop.apps, {kOpenTool, kLaunchctlTool, kIdTool}) {}

Process::~Process() { shutdown(); }

void Process::shutdown() {
  // From here no worker starts, and the waits of the first-run arm, the trigger delivery and the
  // helper's start end at once.
  workers.request_stop();
  // The main thread is here, so it answers nothing any more: a worker waiting for it stops waiting.
  if (shell) shell->main_queue().close();
  if (mcp_server) mcp_server->close();
  if (tray_server) tray_server->close();
  // The tap thread ends after its current pass; its callback starts no worker from now on.
  stop_event_tap_thread(event_tap);
  // The blocking pool's tasks (an arm from the diagnostic route, a tool call, a reset among them)
  // end early and are joined, their answers sent, then the runtime's workers.
  http_runtime.stop();
  // Every worker has returned.
  workers.join();
  // A signal from here on ends the process as the system's default does.
  quit_signals.stop();
}

void Process::create_state(Workspace start) {
  state = std::make_shared<AppState>(std::move(start), workers.stop_token());
}

void Process::quit(int code) {
  // First, so that whatever holds up the main thread or the workers (a rehydration, a wait for the
  // workspace lock) ends, and the event loop gets to the exit.
  workers.request_stop();
  if (shell) shell->post([s = shell.get(), code] { s->exit(code); });
}

Status install_platform(Process& process, const std::string& desktop_fixture) {
  if (Status loaded = sim::load_fixture_file(process.desktop, desktop_fixture); !loaded) return loaded;
  os::Platform primitives = process.desktop.platform(process.clock, process.threads);
  primitives.users = &process.users;
  primitives.processes = &process.processes;
  process.installed_platform.emplace(primitives);
  return {};
}

OverlayChrome overlay_chrome_of(Process& process, shell::Shell& shell) {
  return OverlayChrome(shell, *process.state, process.dock, process.overlay_trigger, &process.spaces);
}

std::optional<Result<std::string>> dispatch_command(const std::string& caller, const std::string& name,
                                                    const nlohmann::json& args, Process& process, shell::Shell& shell) {
  AppState& state = *process.state;
  OverlayChrome overlay = overlay_chrome_of(process, shell);
  CommandContext context{state,  state.operations,         process.command_seams, process.spaces,
                         &shell, &process.overlay_trigger, &process.event_tap,    &overlay, caller};
  return run_command(name, args, context);
}

}  // namespace korvanta
