#pragma once
// Start-up pieces of the program that do not need the window system: the process preparation
// that runs before anything else, and the set-up step that runs once the event loop is ready.
#include <memory>

#include "process.h"
#include "shell/shell.h"

namespace korvanta {

// Opens "/dev/null" on each of the standard descriptors 0 to 2 that is closed, and ignores SIGPIPE
// for the life of the process, so a write to a closed pipe or socket is an error, not a signal.
void prepare_process();

// Runs once on the main thread when the event loop is ready, after the configured windows exist.
// Starts the servers on the process's runtime and keeps them in the process.
void setup_app(shell::Shell& shell, Process& process);

}  // namespace korvanta
