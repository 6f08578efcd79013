#pragma once
// Fresh layouts built from the display list. None of these fails.
#include <cstdint>
#include <string>
#include <vector>

#include "macos/displays.h"
#include "state/workspace.h"

namespace korvanta {

struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// One layer of columns covering the frame: three when the frame is at least 3000 wide or at least
// 2.8 times as wide as high, else two. The last column takes the remainder of the width.
Desktop default_desktop(const std::string& space_uuid, const Frame& frame);

// A screen bound to no Space yet: its live layers are a copy of its only desktop's.
Screen default_screen(std::uint32_t display_index, const std::string& name, const Frame& frame);

// One default screen per display; with no displays, one 1920 x 1080 screen named "Main".
Workspace default_workspace(const std::vector<DisplayInfo>& displays);

}  // namespace korvanta
