// The demo desktop as the desktop services read it.
#include <gtest/gtest.h>

#include "macos/ax.h"
#include "macos/displays.h"
#include "platform/sim/fixture.h"

namespace korvanta::sim {
namespace {

// In the fixture, the ultrawide's top edge sits at y 25 and the second display starts at x 3440,
// the ultrawide's width. The first display has two Spaces with its first one current; the second
// has exactly one, which is current.
TEST(DesktopFixture, DemoDesktopIsAnUltrawideWithADisplayToItsRight) {
  SimDesktop desktop;
  ASSERT_TRUE(load_fixture_file(desktop, KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json"));
  os::ScopedPlatform use(desktop.platform());
  auto displays = list_displays();
  ASSERT_TRUE(displays.has_value());
  ASSERT_EQ(displays->size(), 2u);
  EXPECT_EQ((*displays)[0], (DisplayInfo{0, 0, 25, 3440, 1345, "Korvanta Ultrawide 34"}));
  EXPECT_EQ((*displays)[1], (DisplayInfo{1, 3440, 25, 1920, 1055, "Side Display 24"}));
  const auto spaces = desktop.spaces.display_spaces();
  ASSERT_EQ(spaces.size(), 2u);
  EXPECT_EQ(spaces[0].spaces.size(), 2u);
  EXPECT_EQ(spaces[0].current, spaces[0].spaces[0]);
  EXPECT_EQ(spaces[1].spaces, std::vector<std::string>{spaces[1].current});
}

// Only the five listed windows come through, ordered by application and then by window. Notes is
// absent from the listing, yet its bundle id still resolves to a URL.
TEST(DesktopFixture, DemoDesktopListsTheOtherApplicationsStandardWindows) {
  SimDesktop desktop;
  ASSERT_TRUE(load_fixture_file(desktop, KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json"));
  os::ScopedPlatform use(desktop.platform());
  auto windows = list_open_windows();
  ASSERT_TRUE(windows.has_value()) << windows.error();
  std::vector<std::pair<std::string, std::uint32_t>> listed;
  for (const OpenWindow& window : *windows) listed.emplace_back(window.bundle_id, window.cg_window_id);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::uint32_t>>{{"com.example.browser", 101},
                                                                        {"com.example.browser", 102},
                                                                        {"com.example.editor", 201},
                                                                        {"com.example.terminal", 301},
                                                                        {"com.example.chat", 401}}));
  // The editor is frontmost with pid 502.
  EXPECT_EQ(frontmost_app(), (FrontmostApp{"com.example.editor", "Editor", 502}));
  EXPECT_TRUE(desktop.apps.url_for_bundle_id("com.example.notes").has_value());
}

}  // namespace
}  // namespace korvanta::sim
