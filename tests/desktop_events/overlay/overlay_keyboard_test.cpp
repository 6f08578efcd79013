/*
 * Checks that keyboard_holder names one window for each set of shown overlay windows: overlay-0
 * wherever it is listed, overlay-1 when overlay-0 is absent, and no holder when nothing is shown.
 */
#include "desktop_events/overlay/overlay_keyboard.h"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(OverlayKeyboard, OneWindowHoldsTheKeyboardAtEveryStep) {
  struct Case {
    const char* step;
    std::vector<std::string> shown;
    std::optional<std::string> holder;
  };
  const Case cases[] = {
      {"every display", {"overlay-0", "overlay-1"}, "overlay-0"},
      {"every display, display 0 listed last", {"overlay-2", "overlay-0"}, "overlay-0"},
      {"every display, display 0 gone", {"overlay-1", "overlay-2"}, "overlay-1"},
      {"one display kept (an isolate, the editor)", {"overlay-1"}, "overlay-1"},
      {"a display index no display has: nothing shown", {}, std::nullopt},
  };
  // Streaming the step name labels a failing case.
  for (const Case& c : cases) EXPECT_EQ(keyboard_holder(c.shown), c.holder) << c.step;
}

}  // namespace
}  // namespace korvanta
