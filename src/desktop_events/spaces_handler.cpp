/*
 * Turns a display's switch to another Space into a saved workspace change and two page events,
 * with the overlay windows' hide queued on the main thread ahead of the events.
 */
#include "desktop_events/spaces_handler.h"

#include "state/space_sets.h"
#include "state/workspace_file.h"

namespace korvanta {

SpacePairs space_pairs(const SpaceSnapshot& snapshot) {
  SpacePairs pairs;
  pairs.reserve(snapshot.size());
  for (const ShownSpace& shown : snapshot) pairs.emplace_back(shown.display_index, shown.space_uuid);
  return pairs;
}

void spaces_changed_handler(shell::Shell& shell, shell::OverlayWindows& overlay, AppState& state,
                            const SpaceSnapshot& snapshot) {
  {
    // The braces end the workspace write lock before anything is posted or emitted, so neither the
    // hide nor the events are sent while it is held.
    auto workspace = state.workspace->write();
    apply_space_change(*workspace, snapshot);
    (void)save_workspace(*workspace);
  }
  // The windows go first: the pages hear of the hide once their windows are off the screen.
  shell.post([&overlay] { overlay.hide_overlay_windows(); });
  emit_event<events::SpacesChanged>(shell, space_pairs(snapshot));
  emit_event<events::OverlayHide>(shell);
}

void register_spaces_changed_handler(SpaceState& spaces, shell::Shell& shell, shell::OverlayWindows& overlay,
                                     std::shared_ptr<AppState> state) {
  // The handler shares ownership of the state, which stays alive while it is registered, but keeps
  // only references to the shell and the overlay windows.
  set_spaces_changed_handler(spaces, [&shell, &overlay, state = std::move(state)](SpaceSnapshot snapshot) {
    spaces_changed_handler(shell, overlay, *state, snapshot);
  });
}

}  // namespace korvanta
