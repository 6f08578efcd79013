/*
 * Checks that list_displays turns the bottom-up screen records the system reports into top-left
 * global coordinates taken from each visible frame. The first screen's frame height is the
 * reference: y = main height − (visible y + visible height), while x passes through unchanged.
 * Each case gets a fresh SimDesktop with only its own screens installed.
 */
#include "macos/displays.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

namespace korvanta {
namespace {

// Each screen record is frame, visible frame and name. Each DisplayInfo is index, x, y, width,
// height and name.
struct DisplayCase {
  const char* what;
  std::vector<os::ScreenRecord> screens;  // bottom-up, as the system reports them
  std::vector<DisplayInfo> expected;      // top-down, global
};

TEST(ListDisplays, ConvertsBottomUpScreensToGlobalTopLeftCoordinates) {
  // Worked values: the built-in display gets 1080 − (70 + 985) = 25. The left display gets 1080 −
  // (0 + 1440) = −360. The display above gets 1080 − (1080 + 1080) = −1080. The second unnamed
  // display gets 1080 − (0 + 800) = 280.
  const std::vector<DisplayCase> cases = {
      {"menu bar and Dock are cut from the visible frame",
       {{{0, 0, 1920, 1080}, {0, 70, 1920, 985}, "Built-in"}},
       {{0, 0, 25, 1920, 985, "Built-in"}}},
      {"a display to the left has a negative x",
       {{{0, 0, 1920, 1080}, {0, 0, 1920, 1055}, "Main"},
        {{-2560, 0, 2560, 1440}, {-2560, 0, 2560, 1440}, "Left"}},
       {{0, 0, 25, 1920, 1055, "Main"}, {1, -2560, -360, 2560, 1440, "Left"}}},
      {"a display above has a negative y",
       {{{0, 0, 1920, 1080}, {0, 0, 1920, 1055}, "Main"},
        {{0, 1080, 1920, 1080}, {0, 1080, 1920, 1080}, "Above"}},
       {{0, 0, 25, 1920, 1055, "Main"}, {1, 0, -1080, 1920, 1080, "Above"}}},
      {"an empty name gives Display N, counted from one",
       {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, ""}, {{1920, 0, 1280, 800}, {1920, 0, 1280, 800}, ""}},
       {{0, 0, 0, 1920, 1080, "Display 1"}, {1, 1920, 280, 1280, 800, "Display 2"}}},
  };
  for (const DisplayCase& c : cases) {
    sim::SimDesktop desktop;
    desktop.set_screens(c.screens);
    os::ScopedPlatform use(desktop.platform());
    auto displays = list_displays();
    ASSERT_TRUE(displays.has_value()) << c.what;
    EXPECT_EQ(*displays, c.expected) << c.what;
  }
}

// A desktop with no screens set gives an error rather than an empty list.
TEST(ListDisplays, NoScreensIsAnError) {
  sim::SimDesktop desktop;
  os::ScopedPlatform use(desktop.platform());
  auto displays = list_displays();
  ASSERT_FALSE(displays.has_value());
  EXPECT_EQ(displays.error(), "NSScreen.screens is empty");
}

}  // namespace
}  // namespace korvanta
