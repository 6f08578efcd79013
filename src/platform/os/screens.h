#pragma once
#include <string>
#include <vector>

#include "platform/os/geometry.h"

namespace korvanta::os {

// One entry of the system's screen list, in the system's own bottom-up coordinates.
struct ScreenRecord {
  Rect frame;          // the whole display
  Rect visible_frame;  // without the menu bar and the Dock
  std::string name;    // the localized name; may be empty
};

class Screens {
 public:
  virtual ~Screens() = default;
  // The screens in the system's order; the first one carries the menu bar.
  virtual std::vector<ScreenRecord> screens() = 0;
};

}  // namespace korvanta::os
