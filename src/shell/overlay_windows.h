#pragma once
// The overlay windows as the event tap and the commands drive them: shown over every display
// (click-through, or taking the mouse) and hidden again. An implementation keeps the overlay flags,
// the Dock and the focus snapshot in step with the windows. Callable from any thread; the window
// requests behind it reach the main thread like every other window request.
#include <cstdint>

#include "util/result.h"

namespace korvanta::shell {

class OverlayWindows {
 public:
  virtual ~OverlayWindows() = default;
  // Fails with the display list's or the window shell's text; callers decide whether that matters.
  // `begun` is the show's number, taken when it was asked for: a dismissal since then wins, and
  // the show leaves nothing shown.
  virtual Status show_overlay_windows(bool click_through, std::uint64_t begun) = 0;
  // The keyboard is the overlay's from the moment the opening `begun` begins (see begin_show),
  // before any of its windows is on the screen: a key typed at once is never the application's. It
  // stays with the overlay until the overlay is put away; nothing happens once a dismissal came
  // after `begun`. Never waits.
  virtual void take_keyboard(std::uint64_t begun) = 0;
  // Dismisses the overlay and hides it. Never fails.
  virtual void hide_overlay_windows() = 0;
  // The windows' part of a dismissal already made, which it does not repeat: the windows are hidden
  // unless a show has begun since (they are that show's then). Never fails.
  virtual void hide_after_dismissal() = 0;
};

}  // namespace korvanta::shell
