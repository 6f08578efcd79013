#pragma once
// What the program does when a display switches to another Space: the screen bound to that display
// takes the layer set of the new Space in the live workspace, the workspace is saved, the pages are
// told (`spaces_changed`, then `overlay_hide`) and the overlay windows are hidden on the main thread.
#include <memory>

#include "core/app_state.h"
#include "core/events.h"
#include "macos/spaces.h"
#include "shell/overlay_windows.h"
#include "shell/shell.h"

namespace korvanta {

// The `spaces_changed` payload: one [display index, Space UUID] pair per entry, in snapshot order.
SpacePairs space_pairs(const SpaceSnapshot& snapshot);

// Applies the change and saves under the workspace write lock (a save error is ignored: the live
// workspace keeps the change), then emits the two events and posts the overlay's hide to the main
// thread without waiting for it.
void spaces_changed_handler(shell::Shell& shell, shell::OverlayWindows& overlay, AppState& state,
                            const SpaceSnapshot& snapshot);

// Registers spaces_changed_handler as the Space state's handler. The shell and the overlay windows
// must outlive the registration.
void register_spaces_changed_handler(SpaceState& spaces, shell::Shell& shell, shell::OverlayWindows& overlay,
                                     std::shared_ptr<AppState> state);

}  // namespace korvanta
