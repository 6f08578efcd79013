#pragma once
// Which overlay window has the keyboard. From the moment an opening begins until the overlay is put
// away, every key is the overlay's, whether or not any of its windows is on the screen yet: a window
// held back for its page is mapped (parked off the screen) and holds the keys all the same. One
// window holds them at a time, and every step of an opening asks this one rule which:
// - shown on every display (an opening, a show): "overlay-0", or the step's first window when
//   display 0 has none;
// - one display kept (an isolate, the layout editor): that display's window; nobody when no display
//   has the index asked for (then no overlay window is shown either);
// - a window held back that comes out: nobody new, the holder was decided as the step began;
// - handing over: the new holder takes the keyboard before the windows that go are hidden, so the
//   keys never pass through nobody on the way, and never reach the application beneath.
#include <optional>
#include <string>
#include <vector>

namespace korvanta {

// The window that holds the keyboard while the overlay shows `shown`, the windows of the step in
// display order; none when the step shows no window.
std::optional<std::string> keyboard_holder(const std::vector<std::string>& shown);

}  // namespace korvanta
