/*
 * Puts the live workspace back to its defaults under the write lock. Only after that lock is
 * released does it hide the overlay and send overlay_hide, then workspace_reset.
 */
#include "commands/workspace_reset.h"

#include "core/events.h"
#include "state/workspace_file.h"

namespace korvanta {

Status reset_live_workspace(AppState& state, SpaceState& spaces, shell::OverlayWindows* overlay, shell::Shell* shell) {
  {
    auto workspace = state.workspace->write(state.stopping);
    // An unowned lock means the stopping signal was raised before the lock was taken, so nothing
    // was reset.
    if (!workspace.owns_lock()) return fail(std::string(kProgramStopping));
    if (Status reset = reset_workspace_to_defaults(*workspace, spaces); !reset) return reset;
  }
  if (overlay != nullptr) overlay->hide_overlay_windows();
  if (shell != nullptr) {
    emit_event<events::OverlayHide>(*shell);
    emit_event<events::WorkspaceReset>(*shell);
  }
  return {};
}

}  // namespace korvanta
