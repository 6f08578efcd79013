/*
 * Tests the desktop fixture loader. load_fixture checks an already parsed JSON value, while
 * load_fixture_file first reads the file, checks its size and parses it. Each refusal names the
 * place at fault as a dotted path with array indices, or names the file and the reason. A refused
 * fixture leaves the desktop's earlier screens in place, while an accepted one replaces them, even
 * with an empty list.
 */
#include "platform/sim/fixture.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvanta::sim {
namespace {

TEST(DesktopFixture, BadFixturesAreRefusedWithTheOffendingKey) {
  // Each pair is fixture text and its exact message. pid 2147483648 is 2^31, one past the largest
  // 32-bit signed int, so it is out of range rather than of the wrong type. Misspelled keys at
  // every level are reported as unknown rather than skipped.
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
      {R"({"screen": [{"frame": {"x": 0, "y": 0, "width": 1, "height": 1}}]})", "desktop fixture: screen: unknown key"},
      {R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1, "height": 1}, "nmae": "A"}]})",
       "desktop fixture: screens[0].nmae: unknown key"},
      {R"({"screens": [{"frame": {"x": 0, "y": 0, "w": 1, "width": 1, "height": 1}}]})",
       "desktop fixture: screens[0].frame.w: unknown key"},
      {R"({"spaces": [{"current": "A", "space": ["A"]}]})", "desktop fixture: spaces[0].space: unknown key"},
      {R"({"applications": [{"pid": 5, "window": []}]})", "desktop fixture: applications[0].window: unknown key"},
      {R"({"applications": [{"pid": 5, "windows": [{"number": 1, "titel": "x"}]}]})",
       "desktop fixture: applications[0].windows[0].titel: unknown key"},
      {R"({"installed_bundles": [{"bundle_id": "b", "windows": []}]})",
       "desktop fixture: installed_bundles[0].windows: unknown key"},
  };
  for (const auto& [text, message] : cases) {
    SimDesktop desktop;
    // A known screen named kept lets each refused load be seen to change nothing.
    desktop.set_screens({{{0, 0, 10, 10}, {0, 0, 10, 10}, "kept"}});
    auto loaded = load_fixture(desktop, nlohmann::json::parse(text));
    ASSERT_FALSE(loaded.has_value()) << text;
    EXPECT_EQ(loaded.error(), message);
    EXPECT_EQ(desktop.screens().at(0).name, "kept") << "a refused fixture changes nothing";
  }
}

// A fixture that cannot be used names the file and why: the system's reason, or the parser's
// message with line and column. A refused file leaves the desktop as it was.
TEST(DesktopFixture, UnreadableOrInvalidFiles) {
  testing_support::TempHome home;
  const std::string dir = home.path().string();
  auto write = [&](const std::string& name, const std::string& text) {
    // Binary mode writes the text byte for byte, so the line and column in the parse error match
    // the text given.
    std::ofstream(home.path() / name, std::ios::binary) << text;
    return dir + "/" + name;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/nonexistent/desk.json", "desktop fixture /nonexistent/desk.json: No such file or directory"},
      {dir, "desktop fixture " + dir + ": Is a directory"},
      {write("broken.json", "{\n  \"screens\": [,]\n}"),
       "desktop fixture " + dir + "/broken.json: parse error at line 2, column 15: "},
      {write("twice.json", R"({"screens": [], "screens": []})"),
       "desktop fixture " + dir + "/twice.json: duplicate field `screens`"},
      {write("huge.json", "[" + std::string(16 << 20, ' ') + "]"),
       "desktop fixture " + dir + "/huge.json: larger than 16777216 bytes"},
      {write("typo.json", R"({"screen": []})"), "desktop fixture " + dir + "/typo.json: screen: unknown key"},
  };
  for (const auto& [path, message] : cases) {
    SimDesktop desktop;
    desktop.set_screens({{{0, 0, 10, 10}, {0, 0, 10, 10}, "kept"}});
    auto loaded = load_fixture_file(desktop, path);
    ASSERT_FALSE(loaded.has_value()) << path;
    // starts_with because some messages, such as the parser's, carry more text after the part
    // checked.
    EXPECT_TRUE(loaded.error().starts_with(message)) << loaded.error();
    // A refused file must leave the one earlier screen in place.
    EXPECT_EQ(desktop.screens().size(), 1u) << path;
  }
}

// A desktop without displays is tried with an empty screen list; notes are skipped.
TEST(DesktopFixture, EmptyScreenListAndCommentsAreAllowed) {
  SimDesktop desktop;
  desktop.set_screens({{{0, 0, 10, 10}, {0, 0, 10, 10}, "replaced"}});
  // The comment keys at the top level, in an application (apps_comment) and in a window are
  // accepted whatever their value type, where other unknown keys would be refused.
  auto loaded = load_fixture(desktop, nlohmann::json::parse(R"({"comment": "no displays", "screens": [],
      "applications": [{"pid": 5, "apps_comment": 1, "windows": [{"number": 1, "comment": {},
                                                  "frame": {"x": 0, "y": 0, "width": 1, "height": 1}}]}]})"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // An empty screens array replaces the existing screen rather than being treated as absent.
  EXPECT_TRUE(desktop.screens().empty());
}

}  // namespace
}  // namespace korvanta::sim
