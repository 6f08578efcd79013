/*
 * Drives assign_window_to_section and unassign_app against the fake desktop in DesktopTest (apps)
 * and a two-screen workspace. The checks cover the reply JSON, the changed sections, whether the
 * workspace file was saved, and what happened to windows: frames, z order and front app. The
 * refusal tests also require that nothing changed in memory, on disk or in the fake desktop
 * journal.
 */
#include "workspace_ops/assignment.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/desktop_test.h"
#include "support/workspace_builder.h"

namespace korvanta {
namespace {

using namespace testing_support;

class AssignmentTest : public testing_support::DesktopTest {
 protected:
  AssignmentTest() {
    apps.add_app({700, "com.example.editor", "Editor"});
    apps.add_window(700, {41, "notes.txt", "AXWindow", {0, 0, 300, 300}});
    apps.add_window(700, {42, "main.cpp — Editor", "AXWindow", {0, 0, 300, 300}});
    apps.add_app({800, "com.example.term", "Terminal"});
    apps.add_window(800, {51, "shell", "AXWindow", {0, 0, 300, 300}});
    // Left screen: section L holds window 42. Right screen: section R with keys 1 and 4, and a
    // section kept only for another Space.
    Screen left = screen_of("left", {layer_of("l0", {section_at("L", 0, 25, 1720, 1345, 1,
                                                                {assigned("old", "com.example.editor", 700, 42)})})});
    // R's frame starts at x 3440 on the right screen, so assigning there moves a window across
    // screens.
    Screen right = screen_of("right", {layer_of("r0", {section_at("R", 3440, 25, 960, 1055, 1,
                                                                  {assigned("t1", "com.example.term", 800, 51, 1),
                                                                   assigned("t4", "com.example.x", 801, 61, 4)})})});
    // A section that exists only in another desktop entry is not visible to lookups by section id.
    right.desktops = {Desktop{"space-2", {layer_of("o0", {section_at("Elsewhere", 0, 0, 1, 1)})}}};
    workspace.screens = {left, right};
  }

  Section& left_section() { return workspace.screens[0].layers[0].sections[0]; }
  Section& right_section() { return workspace.screens[1].layers[0].sections[0]; }
  // The fixture's home directory starts without the workspace file, so its existence shows that a
  // save happened.
  bool saved() const { return std::filesystem::exists(file()); }

  Workspace workspace;
};

TEST_F(AssignmentTest, AssigningAWindowMovesItAcrossScreensIntoTheSectionFrame) {
  // Window 42 is in L as old, so assigning it to R first removes it from L.
  auto reply = assign_window_to_section(workspace, 700, "R", 42, true);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // shortcut_key 5 is one above R's highest key, 4. window_index 1 is the position of 42 among
  // Editor's windows, after 41.
  EXPECT_EQ(reply->dump(),
            R"({"cg_window_id":42,"frame":{"height":1055.0,"width":960.0,"x":3440.0,"y":25.0},"ok":true,"pid":700,)"
            R"("raised":true,"section_id":"R","shortcut_key":5,"window_index":1,"window_title":"main.cpp — Editor"})");
  EXPECT_TRUE(left_section().apps.empty());
  ASSERT_EQ(right_section().apps.size(), 3u);
  const AppInstance& added = right_section().apps.back();
  EXPECT_NE(added.id, "old");
  // The new assignment gets a fresh 36-character id instead of reusing old.
  EXPECT_EQ(added.id.size(), 36u);
  EXPECT_EQ(added.bundle_id, "com.example.editor");
  EXPECT_EQ(added.name, "Editor");
  EXPECT_TRUE(saved());
  // The whole section is tiled and the assigned window is raised and focused.
  EXPECT_EQ(apps.window(700, 42)->frame, (os::Rect{3440, 25, 960, 1055}));
  // Every window of the section is tiled to its frame, the terminal's 51 included; 61 of pid 801
  // has no open window to move.
  EXPECT_EQ(apps.window(800, 51)->frame, (os::Rect{3440, 25, 960, 1055}));
  EXPECT_EQ(apps.z_order().front(), 42u);
  EXPECT_EQ(apps.frontmost_pid(), 700);
}

TEST_F(AssignmentTest, KeysStopAtNineAndRaiseFalseOnlyTiles) {
  // With the highest key already 9, the next key stays at 9.
  right_section().apps.back().shortcut_key = 9;
  apps.add_app({900, "com.example.front", "Front"});
  apps.add_window(900, {91, "front", "AXWindow", {0, 0, 300, 300}});
  auto reply = assign_window_to_section(workspace, 700, "R", 41, false);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["shortcut_key"], 9);
  EXPECT_EQ((*reply)["raised"], false);
  EXPECT_EQ(apps.window(700, 41)->frame, (os::Rect{3440, 25, 960, 1055}));
  // Window 91, added last, stays in front: raise false changes the frame and nothing else.
  EXPECT_EQ(apps.z_order().front(), 91u) << "nothing raised";
  EXPECT_EQ(left_section().apps.size(), 1u) << "another window of the same app stays where it was";
}

TEST_F(AssignmentTest, AFailedMoveStillAnswersOkWithRaisedTrue) {
  // A failed size set on 42 does not turn the reply into an error.
  apps.fail_set(apps.window_node(700, 42), "AXSize", os::kAxCannotComplete);
  auto reply = assign_window_to_section(workspace, 700, "L", 42, true);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["raised"], true);
  // old is removed from L before the key is chosen, so L is empty and gets key 1 again.
  EXPECT_EQ((*reply)["shortcut_key"], 1) << "re-assigning into its own section takes the next key after removal";
}

TEST_F(AssignmentTest, RefusalsBeforeAnyChange) {
  const Workspace before = workspace;
  const std::vector<std::tuple<const char*, std::int32_t, std::uint32_t, std::string>> cases = {
      {"nope", 700, 42, "Unknown section_id nope"},
      {"Elsewhere", 700, 42, "Unknown section_id Elsewhere"},
      {"R", 700, 99, "No open window for pid 700 cg_window_id 99"},
      {"R", 800, 42, "No open window for pid 800 cg_window_id 42"},
  };
  for (const auto& [section, pid, cg, message] : cases) {
    auto reply = assign_window_to_section(workspace, pid, section, cg, true);
    ASSERT_FALSE(reply.has_value()) << message;
    EXPECT_EQ(reply.error(), message);
  }
  // Without accessibility trust the call is refused with a message pointing to the system setting.
  apps.set_trusted(false);
  EXPECT_EQ(assign_window_to_section(workspace, 700, "R", 42, true).error().substr(0, 40),
            "Accessibility permission required. Open ");
  // All refusals leave the workspace, the file and the desktop untouched.
  EXPECT_EQ(workspace, before);
  EXPECT_FALSE(saved());
  EXPECT_TRUE(apps.journal().empty());
}

TEST_F(AssignmentTest, AFailedSaveKeepsTheChangeInMemoryAndMovesNothing) {
  // A regular file named Library blocks creating the folders the save needs.
  std::ofstream(home.path() / "Library") << "not a folder";
  auto reply = assign_window_to_section(workspace, 700, "R", 42, true);
  ASSERT_FALSE(reply.has_value());
  // The in-memory move from L to R stays despite the failed save, but no window is moved.
  EXPECT_TRUE(left_section().apps.empty());
  EXPECT_EQ(right_section().apps.size(), 3u);
  EXPECT_TRUE(apps.journal().empty());
}

TEST_F(AssignmentTest, UnassignMatchesIdOrPidInCurrentLayersOnly) {
  workspace.screens[1].desktops[0].layers[0].sections[0].apps = {assigned("stored", "com.example.term", 800, 51)};

  auto none = unassign_app(workspace, std::string("absent"), std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "No matching app assignment found");
  // With neither id nor pid given, nothing matches.
  EXPECT_EQ(unassign_app(workspace, std::nullopt, std::nullopt).error(), "No matching app assignment found");
  EXPECT_FALSE(saved());

  // Matching is by id or pid, so this removes old from L and t1, pid 800, from R. t4 of pid 801
  // stays.
  auto removed = unassign_app(workspace, std::string("old"), 800);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(removed->dump(), R"({"ok":true})");
  EXPECT_TRUE(left_section().apps.empty());
  ASSERT_EQ(right_section().apps.size(), 1u);
  EXPECT_EQ(right_section().apps[0].id, "t4");
  // The stored entry in the other desktop has pid 800 too but is left alone.
  EXPECT_EQ(workspace.screens[1].desktops[0].layers[0].sections[0].apps.size(), 1u);
  EXPECT_TRUE(saved());
  EXPECT_TRUE(apps.journal().empty()) << "windows are not moved";
}

}  // namespace
}  // namespace korvanta
