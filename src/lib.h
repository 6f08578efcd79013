#pragma once
// Start-up pieces of the program that do not need the window system: the process preparation
// that runs before anything else, and the set-up step that runs once the event loop is ready.
#include <memory>

#include "app_state.h"
#include "shell/shell.h"

namespace korvanta {

// Opens "/dev/null" on each of the standard descriptors 0 to 2 that is closed, and ignores SIGPIPE
// for the life of the process, so a write to a closed pipe or socket is an error, not a signal.
void prepare_process();

// Runs once on the main thread when the event loop is ready, after the configured windows exist.
void setup_app(shell::Shell& shell, const std::shared_ptr<AppState>& state);

}  // namespace korvanta
