/*
 * Reacts to a change in the Spaces shown on the displays. The workspace is updated and saved under
 * its write lock, then the pages are told the new Spaces and the overlay is dismissed.
 */
#include "platform/macos/spaces_handler.h"

#include "state/space_sets.h"
#include "state/workspace_file.h"

namespace korvanta {

nlohmann::json spaces_changed_payload(const SpaceSnapshot& snapshot) {
  nlohmann::json payload = nlohmann::json::array();
  // Each entry becomes a two-element array, so display 1 showing Space u gives [[1, "u"]].
  for (const ShownSpace& shown : snapshot) payload.push_back({shown.display_index, shown.space_uuid});
  return payload;
}

void spaces_changed_handler(shell::Shell& shell, shell::OverlayWindows& overlay, AppState& state,
                            const SpaceSnapshot& snapshot) {
  {
    // The write lock is held only inside this block, so the events below are emitted after it is
    // released. The save's result is ignored.
    auto workspace = state.workspace->write();
    apply_space_change(*workspace, snapshot);
    (void)save_workspace(*workspace);
  }
  shell.emit("spaces_changed", spaces_changed_payload(snapshot));
  shell.emit("overlay_hide", nlohmann::json());
  // The hide is posted through the shell rather than run here. Because the lambda captures overlay
  // by reference, overlay must outlive the posted task.
  shell.post([&overlay] { overlay.hide_overlay_windows(); });
}

void register_spaces_changed_handler(SpaceState& spaces, shell::Shell& shell, shell::OverlayWindows& overlay,
                                     std::shared_ptr<AppState> state) {
  // shell and overlay are captured by reference and must outlive the handler. state is shared,
  // which keeps the AppState alive while the handler is registered.
  set_spaces_changed_handler(spaces, [&shell, &overlay, state = std::move(state)](SpaceSnapshot snapshot) {
    spaces_changed_handler(shell, overlay, *state, snapshot);
  });
}

}  // namespace korvanta
