/*
 * Checks workspace_snapshot and its JSON form on a simulated desk with one display and one editor
 * window. The snapshot joins the accessibility state, the display list, the open windows and a
 * copy of the workspace as shown on the Space now on screen. Building it leaves the live
 * workspace, the saved file and the Space-change state untouched.
 */
#include "workspace_ops/snapshot.h"

#include <gtest/gtest.h>


#include "macos/spaces.h"
#include "platform/sim/sim_desktop.h"
#include "state/defaults.h"
#include "state/space_sets.h"
#include "state/workspace_file.h"
#include "support/desk.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::TempHome;

// One 1920 x 1080 display (menu bar cut off) showing Space A, and an editor with one window.
struct Desk : testing_support::Desk {
  Desk() {
    // The test JSON expects this display at y 25 with height 1055.
    desktop.set_screens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1055}, "Main"}});
    desktop.spaces.set_display_spaces({{"A", {"A", "B"}}});
    desktop.apps.add_app({500, "com.example.editor", "Editor"});
    desktop.apps.add_window(500, {42, "Notes", "AXWindow", {0, 0, 800, 600}});
  }
};

// Without trust the window list is empty, but the displays and the workspace are still filled in,
// and the JSON keeps open_windows as an empty array.
TEST(WorkspaceSnapshot, WithoutAccessibilityStillCarriesWorkspaceAndDisplays) {
  Desk desk;
  desk.desktop.apps.set_trusted(false);
  const Workspace live = default_workspace(*list_displays());
  const WorkspaceSnapshot snapshot = workspace_snapshot(live);
  EXPECT_FALSE(snapshot.accessibility_trusted);
  EXPECT_TRUE(snapshot.open_windows.empty());
  EXPECT_EQ(snapshot.displays, *list_displays());
  EXPECT_EQ(snapshot.workspace.id, live.id);
  EXPECT_EQ(snapshot.workspace.screens.size(), 1u);
  EXPECT_EQ(workspace_snapshot_json(snapshot)["open_windows"], nlohmann::json::array());
}

// Only the text up to the workspace id is compared. Keys are sorted at every level, and frame
// numbers print as floats with .0.
TEST(WorkspaceSnapshot, JsonKeysInByteOrder) {
  Desk desk;
  const Workspace live = default_workspace(*list_displays());
  const std::string text = workspace_snapshot_json(workspace_snapshot(live)).dump();
  const std::string expected_start =
      R"({"accessibility_trusted":true,)"
      R"("displays":[{"height":1055.0,"index":0,"name":"Main","width":1920.0,"x":0.0,"y":25.0}],)"
      R"("open_windows":[{"app_name":"Editor","bundle_id":"com.example.editor","cg_window_id":42,)"
      R"("height":600.0,"pid":500,"title":"Notes","width":800.0,"window_index":0,"x":0.0,"y":0.0}],)"
      R"("workspace":{"id":")";
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
}

TEST(WorkspaceSnapshot, ShowsTheSpaceNowShownAndLeavesLiveStateAlone) {
  TempHome home;
  Desk desk;
  Workspace live = default_workspace(*list_displays());
  SpaceState spaces;
  // Binding to A and then switching to B gives B its own stored layer, renamed Bee, before A is
  // shown again and saved.
  sync_spaces(live, spaces);  // bound to A; the process's snapshot says A
  // Give Space B a stored layer set of its own, then come back to A.
  apply_space_change(live, {{0, "B"}});
  live.screens[0].layers[0].name = "Bee";
  apply_space_change(live, {{0, "A"}});
  ASSERT_TRUE(save_workspace(live));
  const Workspace before = live;
  const std::filesystem::path file = home.app_data() / "workspace.json";
  const std::string saved = testing_support::read_whole_file(file);

  // The simulated system now shows B while the live workspace still shows A, so the snapshot has
  // to swap B's stored layer into its copy only.
  ASSERT_TRUE(desk.desktop.spaces.switch_space(0, "B"));
  const WorkspaceSnapshot snapshot = workspace_snapshot(live);

  const Screen& shown = snapshot.workspace.screens[0];
  EXPECT_EQ(shown.active_space_uuid, "B");
  ASSERT_EQ(shown.layers.size(), 1u);
  EXPECT_EQ(shown.layers[0].name, "Bee");
  EXPECT_EQ(live, before);
  EXPECT_EQ(testing_support::read_whole_file(file), saved);
  EXPECT_EQ(read_space_snapshot(spaces), (SpaceSnapshot{{0, "A"}}))
      << "the Space-change handler must still see the switch as a change";
}

}  // namespace
}  // namespace korvanta
