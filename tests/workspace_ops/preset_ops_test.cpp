/*
 * Tests the preset store against a temporary home and one simulated display. It covers listing,
 * saving with the clock's time, and renaming and deleting by id. It also covers applying a preset
 * to the live workspace and concurrent saves. Applying replaces the live workspace with the stored
 * one, re-fits sections to the current display size, saves workspace.json and sets the
 * interception flag. It moves assigned windows only when Accessibility is trusted, and it leaves
 * the preset itself unchanged. A presets file without a presets list makes every operation fail
 * with a parse error and stays byte-for-byte intact.
 */
#include "workspace_ops/preset_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/sim/sim_desktop.h"
#include "state/presets.h"
#include "state/defaults.h"
#include "state/workspace_file.h"
#include "support/desk.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::TempHome;

// A desktop with one display of the given size, bottom-up as the system reports it.
struct Desk : testing_support::Desk {
  // The clock is fixed so that saved presets get a known created_at.
  explicit Desk(double width = 2560, double height = 1440) {
    desktop.set_screens({{{0, 0, width, height}, {0, 0, width, height}, "Main"}});
    desktop.clock.set_unix_seconds(1700000123);
  }
};

// Names come back in file order, so the tests can check which duplicate an operation touched.
std::vector<std::string> names_in_file() {
  const auto store = load_presets();
  std::vector<std::string> names;
  for (const Preset& preset : store->presets) names.push_back(preset.name);
  return names;
}

// Without a file, listing gives an empty array, every id lookup fails, and no operation creates
// the file.
TEST(PresetOps, WithoutAFile) {
  TempHome home;
  Desk desk;
  EXPECT_EQ(list_presets()->dump(), R"({"ok":true,"presets":[]})");
  EXPECT_EQ(delete_preset("nope").error(), "Unknown preset_id nope");
  EXPECT_EQ(rename_preset("nope", "x").error(), "Unknown preset_id nope");
  Workspace live = default_workspace({});
  std::atomic<bool> intercept{true};
  EXPECT_EQ(apply_preset(live, "nope", intercept).error(), "Unknown preset_id nope");
  EXPECT_FALSE(std::filesystem::exists(*presets_path()));
}

TEST(PresetOps, SaveKeepsDuplicateNamesAndStampsTheClock) {
  TempHome home;
  Desk desk;
  const Workspace live = default_workspace({{0, 0, 0, 2560, 1440, "Main"}});
  // Saving the same name twice yields two presets with different ids, each stamped with the clock
  // at its own save.
  auto first = save_preset(live, "Work");
  desk.desktop.clock.set_unix_seconds(1700000999);
  auto second = save_preset(live, "Work");
  ASSERT_TRUE(first && second);

  const std::string id = (*first)["preset"]["id"];
  EXPECT_EQ(first->dump(), R"({"ok":true,"preset":{"created_at":1700000123,"id":")" + id + R"(","name":"Work"}})");
  EXPECT_NE((*second)["preset"]["id"], id);
  EXPECT_EQ((*second)["preset"]["created_at"], 1700000999);

  auto listed = list_presets();
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["presets"].size(), 2u);
  EXPECT_EQ((*listed)["presets"][0], (*first)["preset"]);
  EXPECT_EQ((*listed)["presets"][1], (*second)["preset"]);
  EXPECT_EQ(load_presets()->presets[0].workspace, live);

  // A clock before the epoch is stored as created_at 0.
  desk.desktop.clock.set_unix_seconds(-5);  // a clock before the epoch
  EXPECT_EQ((*save_preset(live, "Early"))["preset"]["created_at"], 0);
}

TEST(PresetOps, RenameTakesTheFirstMatchAndDeleteEveryMatch) {
  TempHome home;
  Desk desk;
  const Workspace ws = default_workspace({});
  // The id "a" appears twice, on purpose.
  ASSERT_TRUE(save_presets({Preset{"a", "A1", 1, ws}, Preset{"b", "B", 2, ws}, Preset{"a", "A2", 3, ws}}));

  // Rename changes only the first "a" (A1), leaving A2 named as it was. Delete then removes both
  // entries with that id.
  auto renamed = rename_preset("a", "Renamed");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->dump(), R"({"ok":true,"preset":{"created_at":1,"id":"a","name":"Renamed"}})");
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{"Renamed", "B", "A2"}));

  EXPECT_EQ(delete_preset("a")->dump(), R"({"ok":true})");
  EXPECT_EQ(names_in_file(), (std::vector<std::string>{"B"}));

  // Failed rename and delete do not rewrite the file; its bytes stay identical.
  const std::string before = testing_support::read_whole_file(*presets_path());
  EXPECT_EQ(delete_preset("a").error(), "Unknown preset_id a");
  EXPECT_EQ(rename_preset("a", "x").error(), "Unknown preset_id a");
  EXPECT_EQ(testing_support::read_whole_file(*presets_path()), before);
}

TEST(PresetOps, AFileWithoutPresetsFailsEveryOperationAndStaysUntouched) {
  TempHome home;
  Desk desk;
  // Valid JSON, but without a presets list.
  const std::string damaged = "{\n  \"saved\": []\n}";
  std::ofstream(*presets_path(), std::ios::binary) << damaged;
  Workspace live = default_workspace({});
  const Workspace before = live;
  std::atomic<bool> intercept{true};

  const std::vector<Result<nlohmann::json>> results = {list_presets(), save_preset(live, "x"),
                                                       rename_preset("a", "x"), delete_preset("a"),
                                                       apply_preset(live, "a", intercept)};
  for (const auto& result : results) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("parse presets: ")) << result.error();
    EXPECT_NE(result.error().find("presets"), std::string::npos);
  }
  EXPECT_EQ(testing_support::read_whole_file(*presets_path()), damaged);
  EXPECT_EQ(live, before);
}

TEST(PresetOps, ApplyRefitsSavesAndRehydrates) {
  TempHome home;
  Workspace stored;
  {
    // The preset is saved on a 2560-wide display. Column 2 gets an assignment for pid 500, window
    // 42, and a screen for display 7 is added, which the later desk does not have.
    Desk narrow(2560, 1440);
    stored = default_workspace(*list_displays());
    stored.screens[0].layers[0].sections[1].apps.push_back(
        AppInstance{"a1", "com.example.editor", "Editor", 500, 0, "Notes", 42, 1});
    stored.screens.push_back(default_screen(7, "Gone", Frame{5000, 0, 1000, 500}));
    stored.name = "From preset";
    ASSERT_TRUE(save_preset(stored, "Wide"));
  }
  const std::string id = load_presets()->presets[0].id;

  Desk wide(3440, 1440);
  wide.desktop.apps.add_app({500, "com.example.editor", "Editor"});
  wide.desktop.apps.add_window(500, {42, "Notes", "AXWindow", {10, 10, 400, 300}});
  // Untrusted: applying still succeeds, but the log stays empty and the window keeps its frame.
  wide.desktop.apps.set_trusted(false);
  Workspace live = default_workspace({});
  std::atomic<bool> intercept{live.intercept_cmd_tab};
  auto applied = apply_preset(live, id, intercept);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->dump(), R"({"log":[],"ok":true,"preset_id":")" + id + "\"}");

  EXPECT_EQ(live.name, "From preset");
  EXPECT_EQ(live.id, stored.id);
  ASSERT_EQ(live.screens.size(), 2u);
  const Screen& main = live.screens[0];
  EXPECT_EQ(main.width, 3440);
  const std::vector<Section>& columns = main.layers[0].sections;
  ASSERT_EQ(columns.size(), 2u);  // the stored two columns, stretched, not a fresh three-column layout
  // The stored column at x 1280, width 1280 is stretched by 3440 / 2560, so both values become
  // 1720.
  EXPECT_EQ(columns[1].x, 1280 * 3440.0 / 2560);
  EXPECT_EQ(columns[1].width, 1280 * 3440.0 / 2560);
  EXPECT_EQ(main.desktops[0].layers[0].sections[1].width, columns[1].width);
  // Display 7 is absent, so its screen is kept exactly as stored.
  EXPECT_EQ(live.screens[1], stored.screens[1]);  // no display 7: kept as stored

  const std::string saved = testing_support::read_whole_file(home.app_data() / "workspace.json");
  EXPECT_NE(saved.find("\"name\": \"From preset\""), std::string::npos);
  // The re-fitted width is written as a floating-point 3440.0.
  EXPECT_NE(saved.find("3440.0"), std::string::npos);
  EXPECT_EQ(load_presets()->presets[0].workspace, stored);  // the preset itself is not changed
  EXPECT_EQ(wide.desktop.apps.window(500, 42)->frame, (os::Rect{10, 10, 400, 300}));

  // With Accessibility the assigned window is moved into its re-fitted section.
  wide.desktop.apps.set_trusted(true);
  // With trust, applying again moves window 42 to the re-fitted Column 2 frame and logs it.
  applied = apply_preset(live, id, intercept);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ((*applied)["log"],
            nlohmann::json::array({"Tiled com.example.editor (pid 500 cg 42), section Column 2"}));
  const Section& target = live.screens[0].layers[0].sections[1];
  EXPECT_EQ(wide.desktop.apps.window(500, 42)->frame, (os::Rect{target.x, target.y, target.width, target.height}));
}

// The interceptor's flag follows each applied preset and agrees with the saved workspace; a failed
// apply leaves it alone.
TEST(PresetOps, ApplyingAPresetSetsTheInterceptionFlagAsTheFileHasIt) {
  TempHome home;
  Desk desk;
  Workspace live = default_workspace({});
  // The two presets differ only in intercept_cmd_tab and are saved as "Off" then "On".
  for (bool on : {false, true}) {
    live.intercept_cmd_tab = on;
    ASSERT_TRUE(save_preset(live, on ? "On" : "Off"));
  }
  const auto store = load_presets();
  // Starting at true forces the first apply ("Off") to flip the flag.
  std::atomic<bool> intercept{true};
  for (const Preset& preset : store->presets) {
    ASSERT_TRUE(apply_preset(live, preset.id, intercept));
    EXPECT_EQ(intercept.load(), preset.workspace.intercept_cmd_tab) << preset.name;
    EXPECT_EQ(deserialize_workspace(testing_support::read_whole_file(home.app_data() / "workspace.json"))->intercept_cmd_tab, intercept.load())
        << preset.name;
    // An unknown id fails and keeps the flag as the last successful apply set it.
    EXPECT_FALSE(apply_preset(live, "nope", intercept));
    EXPECT_EQ(intercept.load(), preset.workspace.intercept_cmd_tab);
  }
}

TEST(PresetOps, ConcurrentSavesAreAllKept) {
  TempHome home;
  Desk desk;
  const Workspace live = default_workspace({});
  std::vector<std::thread> threads;
  // Six threads each save five presets. All 30 must be in the file afterwards, so no concurrent
  // save may overwrite another's entry.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&live, t] {
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(save_preset(live, std::to_string(t) + "-" + std::to_string(i)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(load_presets()->presets.size(), 30u);
}

}  // namespace
}  // namespace korvanta
