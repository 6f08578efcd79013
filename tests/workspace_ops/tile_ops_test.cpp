/*
 * Checks the workspace-level tiling calls. tile_section finds a section even when it sits in a
 * stored desktop rather than the screen's live layers, tiles its window and wraps the log in an ok
 * JSON object. Lookup failures come back as error text.
 */
#include "workspace_ops/tile_ops.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "support/workspace_builder.h"

namespace korvanta {
namespace {

using namespace testing_support;

TEST(TileOps, SectionsOfOtherSpacesAreReachedAndErrorsPassThrough) {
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
  // A layer whose only section holds no apps tiles nothing and logs nothing, yet still reports ok.
  EXPECT_EQ(tile_layer(workspace, "main", 0)->dump(), R"({"log":[],"ok":true})");
  EXPECT_EQ(tile_layer(workspace, "main", 2).error(), "layer_index 2 out of range");
}

}  // namespace
}  // namespace korvanta
