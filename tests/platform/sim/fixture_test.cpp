#include "platform/sim/fixture.h"

#include <gtest/gtest.h>

#include "platform/macos/ax.h"
#include "platform/macos/displays.h"

namespace korvanta::sim {
namespace {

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
  EXPECT_EQ(frontmost_app(), (FrontmostApp{"com.example.editor", "Editor", 502}));
  EXPECT_TRUE(desktop.apps.url_for_bundle_id("com.example.notes").has_value());
}

TEST(DesktopFixture, BadFixturesAreRefusedWithTheOffendingKey) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"([1])", "desktop fixture: expected a JSON object"},
      {R"({"screens": {}})", "desktop fixture: screens: expected an array"},
      {R"({"screens": [{"name": "A"}]})", "desktop fixture: screens[0].frame: missing"},
      {R"({"screens": [{"frame": {"x": 0, "y": 0, "width": "wide", "height": 1}}]})",
       "desktop fixture: screens[0].frame.width: expected a number"},
      {R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1, "height": -1}}]})",
       "desktop fixture: screens[0].frame: width and height must not be negative"},
      {R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1, "height": 1}, "name": 3}]})",
       "desktop fixture: screens[0].name: expected a string"},
      {R"({"spaces": {}})", "desktop fixture: spaces: expected an array"},
      {R"({"spaces": [{"spaces": []}]})", "desktop fixture: spaces[0].current: missing"},
      {R"({"spaces": [{"current": "A", "spaces": ["A", 2]}]})",
       "desktop fixture: spaces[0].spaces[1]: expected a string"},
      {R"({"accessibility_trusted": 1})", "desktop fixture: accessibility_trusted: expected true or false"},
      {R"({"applications": [{"bundle_id": "a"}]})", "desktop fixture: applications[0].pid: missing"},
      {R"({"applications": [{"pid": 2147483648}]})", "desktop fixture: applications[0].pid: out of range"},
      {R"({"applications": [{"pid": 5, "activation_policy": "hidden"}]})",
       "desktop fixture: applications[0].activation_policy: expected regular, accessory or prohibited"},
      {R"({"applications": [{"pid": 5, "windows": [{"number": 1.5}]}]})",
       "desktop fixture: applications[0].windows[0].number: expected an integer"},
      {R"({"applications": [{"pid": 5, "windows": [{"number": 1, "frame": {"x": 0, "y": 0, "width": 1}}]}]})",
       "desktop fixture: applications[0].windows[0].frame.height: missing"},
      {R"({"installed_bundles": [{"bundle_id": "b", "window_delay_ms": -1}]})",
       "desktop fixture: installed_bundles[0].window_delay_ms: out of range"},
  };
  for (const auto& [text, message] : cases) {
    SimDesktop desktop;
    desktop.set_screens({{{0, 0, 10, 10}, {0, 0, 10, 10}, "kept"}});
    auto loaded = load_fixture(desktop, nlohmann::json::parse(text));
    ASSERT_FALSE(loaded.has_value()) << text;
    EXPECT_EQ(loaded.error(), message);
    EXPECT_EQ(desktop.screens().at(0).name, "kept") << "a refused fixture changes nothing";
  }
}

TEST(DesktopFixture, UnreadableOrInvalidFiles) {
  SimDesktop desktop;
  auto missing = load_fixture_file(desktop, "/nonexistent/desk.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "desktop fixture /nonexistent/desk.json: cannot be read");
}

}  // namespace
}  // namespace korvanta::sim
