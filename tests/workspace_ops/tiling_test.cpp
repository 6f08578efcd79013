/*
 * Checks the section-level tiling routines against a simulated desktop. tile_section_apps moves
 * each assigned window to its section's frame and returns a log line for each app it acts on.
 * raise_order sets the order in which windows are brought forward, and the layer routines look up
 * a screen and a layer before tiling or raising every section. Platform errors are turned into log
 * lines rather than stopping the run, so one bad window does not block the rest.
 */
#include "workspace_ops/tiling.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/sim/sim_desktop.h"
#include "support/workspace_builder.h"

namespace korvanta {
namespace {

using namespace testing_support;

// Pid 700 has no windows. Pid 701 has windows 42, 43 and 44, all at the same frame, so a changed
// frame shows a tile happened. desktop is declared first because apps refers into it, and use
// installs its platform for the whole test.
class TilingTest : public ::testing::Test {
 protected:
  TilingTest() {
    apps.add_app({700, "com.example.b", "B"});
    apps.add_app({701, "com.example.c", "C"});
    apps.add_window(701, {42, "doc", "AXWindow", {5, 5, 100, 100}});
    apps.add_window(701, {43, "doc 2", "AXWindow", {5, 5, 100, 100}});
    apps.add_window(701, {44, "doc 3", "AXWindow", {5, 5, 100, 100}});
  }
  sim::SimDesktop desktop;
  sim::SimApplications& apps = desktop.apps;
  os::ScopedPlatform use{desktop.platform()};
};

// App a has no pid and is skipped with no log line. b has pid 700 but cg 0, which counts as
// missing and is logged. c is tiled and logged under the section's name. d names a window that pid
// 701 lacks, and the platform's error becomes its line.
TEST_F(TilingTest, SectionTilingSkipsAppsWithoutPidAndReportsEachWindow) {
  Section main = section_at("s1", 0, 25, 1720, 1345, 1,
                            {assigned("a", "com.example.a", std::nullopt, 9), assigned("b", "com.example.b", 700, 0),
                             assigned("c", "com.example.c", 701, 42), assigned("d", "com.example.c", 701, 99)});
  main.name = "Main";
  EXPECT_EQ(tile_section_apps(main),
            (std::vector<std::string>{"skip tile com.example.b — missing cg_window_id", "tiled pid 701 cg 42 → Main",
                                      "tile pid 701 cg 99: No window with cg_window_id 99 for pid 701"}));
  EXPECT_EQ(apps.window(701, 42)->frame, (os::Rect{0, 25, 1720, 1345}));

  // The focus line comes after the tiling lines, so back() is the focus result, and the focused
  // window moves to the front of the z order. An empty section with nothing to focus logs nothing.
  EXPECT_EQ(tile_section_and_focus(main, WindowRef{701, 43}).back(), "focused pid 701 cg 43");
  EXPECT_EQ(apps.z_order().front(), 43u);
  EXPECT_EQ(tile_section_and_focus(main, WindowRef{700, 5}).back(), "focus pid 700 cg 5: No windows for pid 700");
  EXPECT_EQ(tile_section_and_focus(Section{}, std::nullopt), std::vector<std::string>{});
}

// key1 and key1 again tie on x 0 and key 1, so they keep list order (30, 40). key2 comes next with
// its two windows in list order, leaving out the apps with no pid or no cg. right, at x 10, comes
// last.
TEST_F(TilingTest, RaiseOrderIsLeftToRightThenByKeyThenListOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Section> sections = {
      section_at("right", 10, 0, 5, 5, 1, {assigned("r", "b", 1, 10)}),
      section_at("key2", 0, 0, 5, 5, 2, {assigned("k2", "b", 2, 20), assigned("nopid", "b", std::nullopt, 21),
                                         assigned("nocg", "b", 2, 0), assigned("k2b", "b", 2, 22)}),
      section_at("key1", 0, 0, 5, 5, 1, {assigned("k1", "b", 3, 30)}),
      section_at("key1 again", 0, 0, 5, 5, 1, {assigned("k1b", "b", 4, 40)}),
  };
  EXPECT_EQ(raise_order(sections),
            (std::vector<WindowRef>{{3, 30}, {4, 40}, {2, 20}, {2, 22}, {1, 10}}));

  const std::vector<Section> unplaced = {section_at("nan", nan, 0, 5, 5, 2, {assigned("n", "b", 1, 1)}),
                                         section_at("zero", 0, 0, 5, 5, 1, {assigned("z", "b", 2, 2)})};
  EXPECT_EQ(raise_order(unplaced), (std::vector<WindowRef>{{2, 2}, {1, 1}})) << "NaN falls through to the key";
}

// Errors check the screen id before the layer index. Tiling follows list order, Right then Left.
// Raising follows raise_order instead, Left at x 0 before Right, and the window raised last ends
// on top, so the z order becomes 42, 44, 43 and pid 701 is frontmost.
TEST_F(TilingTest, LayerRoutinesCheckScreenAndIndexThenHandleEverySection) {
  std::vector<Screen> screens = {screen_of(
      "main", {layer_of("layer", {section_at("Right", 100, 0, 50, 50, 1, {assigned("x", "com.example.c", 701, 42)}),
                                  section_at("Left", 0, 0, 50, 50, 2,
                                             {assigned("y", "com.example.c", 701, 44),
                                              assigned("z", "com.example.c", 701, 77)})})})};

  EXPECT_EQ(tile_layer_sections(screens, "other", 0).error(), "Unknown screen_id other");
  EXPECT_EQ(tile_layer_sections(screens, "main", 1).error(), "layer_index 1 out of range");
  EXPECT_EQ(raise_layer_windows(screens, "other", 0).error(), "Unknown screen_id other");
  EXPECT_EQ(raise_layer_windows(screens, "main", 1).error(), "layer_index 1 out of range");

  EXPECT_EQ(*tile_layer_sections(screens, "main", 0),
            (std::vector<std::string>{"tiled pid 701 cg 42 → Right", "tiled pid 701 cg 44 → Left",
                                      "tile pid 701 cg 77: No window with cg_window_id 77 for pid 701"}));
  EXPECT_EQ(apps.window(701, 44)->frame, (os::Rect{0, 0, 50, 50}));

  EXPECT_EQ(*raise_layer_windows(screens, "main", 0),
            (std::vector<std::string>{"raised pid 701 cg 44",
                                      "raise pid 701 cg 77: No window with cg_window_id 77 for pid 701",
                                      "raised pid 701 cg 42"}));
  EXPECT_EQ(apps.z_order(), (std::vector<std::uint32_t>{42, 44, 43}));
  EXPECT_EQ(apps.frontmost_pid(), 701);
}

TEST(TilingOnRequest, SectionsOfOtherSpacesAreReachedAndErrorsPassThrough) {
  sim::SimDesktop desktop;
  os::ScopedPlatform use(desktop.platform());
  desktop.apps.add_app({700, "com.example.editor", "Editor"});
  desktop.apps.add_window(700, {42, "doc", "AXWindow", {0, 0, 300, 300}});
  Workspace workspace;
  workspace.screens = {screen_of("main", {layer_of("l0", {section_at("Live", 0, 0, 10, 10)})})};
  workspace.screens[0].desktops = {
      Desktop{"space-2", {layer_of("o0", {section_at("Stored", 5, 6, 70, 80, 1,
                                                     {assigned("a", "com.example.editor", 700, 42)})})}}};

  EXPECT_EQ(tile_section(workspace, "Stored")->dump(), R"({"log":["tiled pid 700 cg 42 → Stored"],"ok":true})");
  EXPECT_EQ(desktop.apps.window(700, 42)->frame, (os::Rect{5, 6, 70, 80}));
  EXPECT_EQ(tile_section(workspace, "nope").error(), "Unknown section_id nope");
  EXPECT_EQ(tile_layer(workspace, "main", 0)->dump(), R"({"log":[],"ok":true})");
  EXPECT_EQ(tile_layer(workspace, "main", 2).error(), "layer_index 2 out of range");
}

}  // namespace
}  // namespace korvanta
