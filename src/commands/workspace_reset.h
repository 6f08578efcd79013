#pragma once
// Putting the live workspace back to its defaults on the user's request (from a page or from the
// menu bar): the reset and its save under the workspace write lock, then the overlay hidden and the
// pages told, in that order, so that no page shows the old workspace.
#include "core/app_state.h"
#include "macos/spaces.h"
#include "shell/overlay_windows.h"
#include "shell/shell.h"
#include "util/result.h"

namespace korvanta {

// Fails with the reset's own error, and then hides nothing and tells no page. A null overlay or
// shell is skipped. Once the program is stopping, a reset still waiting for the lock ends with
// kProgramStopping and changes nothing; one that holds it finishes its save, whole.
Status reset_live_workspace(AppState& state, SpaceState& spaces, shell::OverlayWindows* overlay, shell::Shell* shell);

}  // namespace korvanta
