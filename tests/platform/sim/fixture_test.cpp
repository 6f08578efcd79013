#include "platform/sim/fixture.h"

#include <gtest/gtest.h>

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
