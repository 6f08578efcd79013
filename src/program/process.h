#pragma once
// Everything that lives as long as the process, in one place. main builds one Process, hands it
// down by reference and lets it go when the event loop ends. Process-wide state joins this struct:
// no module keeps its own file-level static for it.
//
// Every quit (the tray's Quit, SIGTERM, SIGINT) is one call, quit(): it raises the stopping signal
// at once, from whatever thread asks, so that no worker starts and every long wait ends (a
// rehydration's, a wait for the workspace lock, a first-run arm's), and only then asks the event
// loop to end. main then lets the process go.
//
// Letting it go is one explicit step, shutdown(), before any member goes: it raises the stopping
// signal (again, when a quit came first); tells the main thread's queue that nothing will drain it
// any more; closes the servers; ends the tap thread; stops the runtime, which joins its blocking
// pool, sends the answers its tasks left and joins its workers; waits for every worker; and stops
// listening for the quit signals. Only then are the members torn down, in the reverse of the order
// they are declared, each after everything that uses it.
//
// Process-wide state that still lives elsewhere: the logger (util/log, installed once before
// anything else runs), the per-file write mutexes (util/atomic_file, keyed by path, so every writer
// of a file shares one), and where ax counts frame changes (installed here, `frame_counter`).
#include <memory>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "commands/commands.h"
#include "desktop_events/overlay/dock_chrome.h"
#include "http/runtime.h"
#include "http/server.h"
#include "mcp/server.h"
#include "desktop_events/overlay/overlay_chrome.h"
#include "macos/ax.h"
#include "desktop_events/event_tap.h"
#include "desktop_events/overlay/overlay_trigger.h"
#include "macos/spaces.h"
#include "platform/os/platform.h"
#include "platform/posix/system_processes.h"
#include "platform/posix/system_time.h"
#include "platform/posix/user_database.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/tool_router.h"
#include "program/quit_signals.h"
#include "shell/shell.h"
#include "tray/tray_http.h"
#include "util/result.h"
#include "core/workers.h"

namespace korvanta {

struct Process {
  Process();
  // shutdown(); the members then go in reverse order.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Ends everything that runs on its own (see above) and returns once it has ended. Called again,
  // it does nothing more.
  void shutdown();

  // Ends the program with exit code `code`, from any thread (see above). Returns at once.
  void quit(int code);

  // Creates the shared application state over the start-up workspace; its operations observe the
  // stopping signal.
  void create_state(Workspace start);

  // The operating system: real time, threads and user database; a simulated desktop. Child
  // processes run for real, except the macOS tools, which the simulated desktop answers.
  posix::SystemClock clock;
  posix::SystemThreads threads;
  posix::SystemUserDatabase users;
  sim::SimDesktop desktop;
  posix::SystemProcesses real_processes{threads};
  sim::ToolRouter processes;
  // The primitives above, installed as os::platform() while the process runs.
  std::optional<os::ScopedPlatform> installed_platform;

  // The last Spaces seen and the Space-change handler. The observers, once installed, refer to it;
  // nothing posts a notification once the process is being torn down.
  SpaceState spaces;

  // The shared application state: the live workspace, the interception flag, the overlay's mode.
  std::shared_ptr<AppState> state;
  // Whether the Dock is hidden for the overlay, and the presentation options to restore.
  DockState dock;
  // The overlay trigger: the pending trigger and the overlay flags.
  OverlayTriggerState overlay_trigger;

  // The short-lived worker threads and the stopping signal their waits observe.
  Workers workers;

  // The window shell, handed over by main once built, so that it outlives the overlay windows, the
  // servers and the event tap that reach it. Tests run set-up on a shell of their own.
  std::unique_ptr<shell::Shell> shell;
  // SIGTERM and SIGINT, once main listens for them, quit; which of them did, if one did.
  QuitSignals quit_signals;
  // The overlay windows of the shell that set-up runs on; set-up builds it.
  std::optional<OverlayChrome> overlay;

  // The event tap: its counters and flags, the registration the callback reads, the tap thread's
  // slot. After what its thread and workers call into, before the runtime whose handlers reach it.
  EventTap event_tap{overlay_trigger, workers};
  // Frame changes are counted into the event tap's counter while the process lives.
  ScopedFrameCounter frame_counter{event_tap.state.tile_set_frame_count};

  // What the page's commands call in the overlay and focus modules: the focus restore by default,
  // the overlay's refocus once the shell exists (main fills it in).
  CommandSeams command_seams;

  // The runtime every HTTP server runs on: its worker threads and blocking pool. After everything
  // its handlers reach, so its workers have ended before any of that goes.
  http::Runtime http_runtime;

  // The servers, started by set-up on these addresses (tests pick free ports). Null when one could
  // not start. After the runtime, whose I/O context they are bound to.
  std::string mcp_address{mcp::kMcpBindAddress};
  std::shared_ptr<http::Server> mcp_server;
  std::string tray_address{kTrayBindAddress};
  std::shared_ptr<http::Server> tray_server;
};

// Loads the simulated desktop from `desktop_fixture` and installs it, with the process's clock,
// threads, users and processes, as the platform. A fixture that cannot be used is the error and nothing is
// installed.
Status install_platform(Process& process, const std::string& desktop_fixture);

// The overlay windows of `shell` over the process's application state, Dock, overlay flags and Spaces.
OverlayChrome overlay_chrome_of(Process& process, shell::Shell& shell);

// run_command for the page of window `caller` on the process's state with the workspace engine's
// operations, the process's seams, overlay trigger and event tap, and the running shell.
std::optional<Result<std::string>> dispatch_command(const std::string& caller, const std::string& name,
                                                    const nlohmann::json& args, Process& process, shell::Shell& shell);

}  // namespace korvanta
