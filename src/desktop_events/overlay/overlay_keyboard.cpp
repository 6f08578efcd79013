/*
 * Picks the keyboard's holder: "overlay-0" when it is among the shown windows, else the first
 * shown.
 */
#include "desktop_events/overlay/overlay_keyboard.h"

#include <algorithm>

namespace korvanta {

std::optional<std::string> keyboard_holder(const std::vector<std::string>& shown) {
  // No window shown means no window holds the keyboard.
  if (shown.empty()) return std::nullopt;
  if (std::ranges::find(shown, "overlay-0") != shown.end()) return "overlay-0";
  return shown.front();
}

}  // namespace korvanta
