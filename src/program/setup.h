#pragma once
// Start-up pieces of the program that do not need the window system: the process preparation
// that runs before anything else, and the set-up step that runs once the event loop is ready.
#include <memory>

#include "program/process.h"
#include "shell/shell.h"

namespace korvanta {

inline constexpr const char* kNotTrustedWarning =
    "Accessibility not trusted for this Korvanta.app build — enable Korvanta then relaunch (AX trust "
    "applies after restart)";

// Opens "/dev/null" on each of the standard descriptors 0 to 2 that is closed, and ignores SIGPIPE
// for the life of the process, so a write to a closed pipe or socket is an error, not a signal.
// Also sets up the allocator for the servers' many threads (util/allocator.h), so it comes before
// any thread starts.
void prepare_process();

// Runs once on the main thread when the event loop is ready, after the configured windows exist,
// and turns the built application into the running system, in this order: reads the preferences;
// makes the program an accessory application; builds the overlay windows of `shell` (one hidden
// window per display); hides the settings window; starts the menu-bar helper; refreshes the login
// item when onboarding is complete and the preferences ask for it; warns when Accessibility is not
// granted; arms Cmd+Tab interception when onboarding is complete (else leaves it unarmed) and
// starts the event-tap thread; takes the first Space snapshot; starts the MCP server. No step stops
// the sequence: each failure is logged (or, where nothing depends on it, ignored) and the next step
// runs; only a tap thread that cannot be started stops the program ("spawn event tap thread"). What
// it starts is kept in the process and runs until the process ends.
void setup_app(shell::Shell& shell, Process& process);

}  // namespace korvanta
