#pragma once
// What the event tap and the workers it starts reach of the rest of the program: the window shell
// (events to every page, the main thread), the overlay windows, and the application state, which is
// absent while the program has none. Copying it is cheap and never allocates.
#include <memory>

#include "app_state.h"
#include "shell/overlay_windows.h"
#include "shell/shell.h"

namespace korvanta {

struct TapApp {
  shell::Shell* shell = nullptr;
  shell::OverlayWindows* overlay = nullptr;
  std::shared_ptr<AppState> state;
};

}  // namespace korvanta
