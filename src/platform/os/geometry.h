#pragma once

namespace korvanta::os {

// A rectangle as the platform reports it: for screens, AppKit's bottom-up space (y measured upwards
// from the bottom of the first screen).
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace korvanta::os
