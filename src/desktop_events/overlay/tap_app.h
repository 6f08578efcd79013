#pragma once
// What the event tap and the workers it starts reach of the rest of the program: the window shell
// (events to every page, the main thread), the overlay windows, the application state, which is
// absent while the program has none, the process's workers, through which every worker starts
// and waits, and the Spaces as last seen (for the snapshot a trigger names). Copying it is cheap
// and never allocates.
#include <memory>

#include "core/app_state.h"
#include "macos/spaces.h"
#include "shell/overlay_windows.h"
#include "shell/shell.h"
#include "core/workers.h"

namespace korvanta {

struct TapApp {
  shell::Shell* shell = nullptr;
  shell::OverlayWindows* overlay = nullptr;
  std::shared_ptr<AppState> state;
  Workers* workers = nullptr;
  SpaceState* spaces = nullptr;
};

}  // namespace korvanta
