/*
 * Tests the layer operations at two levels. Pure helpers build or edit a Layer or Screen value: a
 * column layout from the screen frame, duplication with fresh ids, and deletion and reordering
 * with their active-layer rules. Workspace-level calls run on the OpsDesktop fixture; they look
 * the screen up first, check the index, save the workspace, and switch_layer tiles and raises
 * windows only after saving. The local helpers build screens whose layers are named and indexed by
 * position. They read the names back while asserting that each layer's index still matches its
 * slot.
 */
#include "workspace_ops/layers.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/ops_desktop.h"

namespace korvanta {
namespace {

// Id and name are both the given name, so a layer can be followed by name after it moves.
Layer named_layer(const std::string& name, std::size_t index) {
  Layer layer;
  layer.id = name;
  layer.name = name;
  layer.index = index;
  return layer;
}

// The active index is stored unchecked, so a test can start from an out-of-range value such as 5.
Screen screen_with(std::vector<std::string> names, std::size_t active) {
  Screen screen;
  screen.id = "screen";
  for (std::size_t i = 0; i < names.size(); ++i) screen.layers.push_back(named_layer(names[i], i));
  screen.active_layer = active;
  return screen;
}

// Besides collecting names, this asserts that index equals position for every layer, so each
// operation's reindexing is checked whenever names are compared.
std::vector<std::string> names_of(const Screen& screen) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < screen.layers.size(); ++i) {
    EXPECT_EQ(screen.layers[i].index, i);
    names.push_back(screen.layers[i].name);
  }
  return names;
}

TEST(ColumnLayer, ColumnRuleFromTheScreenFrame) {
  struct Case {
    double width, height;
    std::vector<double> widths;
  };
  // The wider frame gets three columns with the rounding remainder in the last one (1706 + 1706 +
  // 1708 = 5120); the narrower one gets two equal halves of 1280.
  const std::vector<Case> cases = {
      {5120, 1415, {1706, 1706, 1708}},
      {2560, 1415, {1280, 1280}},
  };
  for (const Case& c : cases) {
    Screen screen;
    // A nonzero origin proves the columns start at the screen's x and y, not at zero.
    screen.x = 1920;
    screen.y = 25;
    screen.width = c.width;
    screen.height = c.height;
    const Layer layer = column_layer(screen, 4, "Mine");
    SCOPED_TRACE(c.width);
    EXPECT_EQ(layer.name, "Mine");
    EXPECT_EQ(layer.index, 4u);
    ASSERT_EQ(layer.sections.size(), c.widths.size());
    // x accumulates the expected widths, so each column must begin exactly where the previous one
    // ended, with no gap or overlap.
    double x = 1920;
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
      const Section& s = layer.sections[i];
      EXPECT_EQ(s.name, "Column " + std::to_string(i + 1));
      EXPECT_EQ(s.shortcut_key, i + 1);
      EXPECT_EQ(s.x, x);
      EXPECT_EQ(s.y, 25);
      EXPECT_EQ(s.width, c.widths[i]);
      EXPECT_EQ(s.height, c.height);
      x += c.widths[i];
    }
  }
}

TEST(DuplicateOf, FreshIdsSameWindows) {
  Layer source = named_layer("Work", 0);
  Section section;
  section.id = "s";
  section.name = "Left";
  section.shortcut_key = 3;
  section.x = 10;
  section.y = 20;
  section.width = 300;
  section.height = 400;
  AppInstance app;
  app.id = "assignment";
  app.bundle_id = "com.example.editor";
  app.name = "Editor";
  app.pid = 700;
  app.window_index = 2;
  app.window_title = "notes";
  app.cg_window_id = 42;
  app.shortcut_key = 5;
  section.apps = {app};
  source.sections = {section};

  // The copy is given index 3, and true asks for the assignments to be copied too.
  const Layer with_apps = duplicate_of(source, 3, true);
  EXPECT_NE(with_apps.id, source.id);
  EXPECT_EQ(with_apps.name, "Work copy");
  EXPECT_EQ(with_apps.index, 3u);
  ASSERT_EQ(with_apps.sections.size(), 1u);
  const Section& copy = with_apps.sections[0];
  EXPECT_NE(copy.id, section.id);
  EXPECT_EQ(copy.id.size(), 36u);
  // The expected section is the source with only its ids swapped in. Equality then proves that
  // geometry, shortcut keys, pid, title and cg_window_id 42 all carry over unchanged.
  Section expected = section;
  expected.id = copy.id;
  expected.apps[0].id = copy.apps.at(0).id;
  EXPECT_EQ(copy, expected);  // everything but the ids is the same, window 42 included
  EXPECT_NE(copy.apps[0].id, app.id);

  // With false, the assignments are dropped but the section itself, including its shortcut key,
  // stays.
  const Layer without_apps = duplicate_of(source, 3, false);
  EXPECT_TRUE(without_apps.sections.at(0).apps.empty());
  EXPECT_EQ(without_apps.sections[0].shortcut_key, 3);
}

// Deleting below the active layer keeps the number (1 now names C). Deleting the active last layer
// clamps to the new last index. Deleting above it changes nothing.
TEST(DeleteLayer, ActiveLayerRules) {
  Screen before_active = screen_with({"A", "B", "C"}, 1);
  ASSERT_TRUE(delete_layer_from_screen(before_active, 0));
  EXPECT_EQ(names_of(before_active), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(before_active.active_layer, 1u);  // the number stays: C is active now

  Screen active_last = screen_with({"A", "B", "C"}, 2);
  ASSERT_TRUE(delete_layer_from_screen(active_last, 2));
  EXPECT_EQ(names_of(active_last), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(active_last.active_layer, 1u);

  Screen after_active = screen_with({"A", "B", "C"}, 0);
  ASSERT_TRUE(delete_layer_from_screen(after_active, 1));
  EXPECT_EQ(names_of(after_active), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(after_active.active_layer, 0u);
}

TEST(DeleteLayer, Refusals) {
  Screen single = screen_with({"A"}, 0);
  // A one-layer screen is refused before the index is checked, so even index 7 reports the
  // last-layer message.
  EXPECT_EQ(delete_layer_from_screen(single, 0).error(), "Cannot delete the last layer");
  EXPECT_EQ(delete_layer_from_screen(single, 7).error(), "Cannot delete the last layer");
  Screen two = screen_with({"A", "B"}, 0);
  // An index equal to the layer count is out of range, and the refused call leaves both layers in
  // place.
  EXPECT_EQ(delete_layer_from_screen(two, 2).error(), "layer_index 2 out of range");
  EXPECT_EQ(names_of(two), (std::vector<std::string>{"A", "B"}));
}

TEST(ReorderLayers, TakesTheOrderGivenAndKeepsTheActiveNumber) {
  Screen screen = screen_with({"A", "B", "C"}, 0);
  // The order lists old indices in their new positions: {2, 0, 1} moves C to the front.
  // active_layer stays 0 and so now names C.
  ASSERT_TRUE(reorder_screen_layers(screen, {2, 0, 1}));
  EXPECT_EQ(names_of(screen), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(screen.active_layer, 0u);

  Screen out_of_range_active = screen_with({"A", "B"}, 5);
  // An active index beyond the layer count comes out of a reorder as 0.
  ASSERT_TRUE(reorder_screen_layers(out_of_range_active, {1, 0}));
  EXPECT_EQ(out_of_range_active.active_layer, 0u);
}

TEST(ReorderLayers, Refusals) {
  struct Case {
    std::vector<std::size_t> order;
    const char* error;
  };
  // A wrong length is reported first with the "exactly once" text. The right length with a
  // repeated or out-of-range entry gives "invalid layer order".
  const std::vector<Case> cases = {
      {{0}, "order must list every layer index exactly once"},
      {{0, 1, 2}, "order must list every layer index exactly once"},
      {{}, "order must list every layer index exactly once"},
      {{0, 0}, "invalid layer order"},
      {{1, 2}, "invalid layer order"},
  };
  for (const Case& c : cases) {
    Screen screen = screen_with({"A", "B"}, 1);
    EXPECT_EQ(reorder_screen_layers(screen, c.order).error(), c.error);
    EXPECT_EQ(names_of(screen), (std::vector<std::string>{"A", "B"}));
  }
}

// --- The operations on a live workspace ---

using nlohmann::json;
using LayerOps = testing_support::OpsDesktop;

// Every workspace-level call resolves the screen before anything else. Index checks follow, and
// switch_layer's message also states the layer count. None of these failures changes the workspace
// or creates the file.
TEST_F(LayerOps, EveryOperationLooksTheScreenUpFirst) {
  const std::vector<std::function<Result<json>(Workspace&)>> calls = {
      [](Workspace& w) { return add_layer(w, "nope", std::nullopt); },
      [](Workspace& w) { return rename_layer(w, "nope", 0, "x"); },
      [](Workspace& w) { return delete_layer(w, "nope", 0); },
      [](Workspace& w) { return duplicate_layer(w, "nope", 0, true); },
      [](Workspace& w) { return reorder_layers(w, "nope", {}); },
      [](Workspace& w) { return switch_layer(w, "nope", 0, true); },
  };
  const Workspace before = workspace;
  for (const auto& call : calls) EXPECT_EQ(call(workspace).error(), "Unknown screen_id nope");
  EXPECT_EQ(rename_layer(workspace, "main", 2, "x").error(), "layer_index 2 out of range");
  EXPECT_EQ(duplicate_layer(workspace, "main", 2, false).error(), "layer_index 2 out of range");
  EXPECT_EQ(switch_layer(workspace, "main", 5, false).error(), "layer_index 5 out of range (2 layers)");
  EXPECT_EQ(workspace, before);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(LayerOps, AddLayerBecomesActiveAndClearsSetUp) {
  // The set-up flags start true so the test can see add_layer clear both the screen's and the
  // workspace's.
  for (Screen& screen : workspace.screens) screen.layout_setup_done = true;
  workspace.layout_setup_done = true;

  Result<json> added = add_layer(workspace, "main", std::nullopt);
  ASSERT_TRUE(added) << added.error();
  const Screen& main = workspace.screens[0];
  ASSERT_EQ(main.layers.size(), 3u);
  const Layer& layer = main.layers[2];
  EXPECT_EQ(added->dump(), R"({"layer_id":")" + layer.id + R"(","layer_index":2,"ok":true})");
  // Default names count from 1, so the third layer is "Layer 3".
  EXPECT_EQ(layer.name, "Layer 3");
  EXPECT_EQ(layer.index, 2u);
  EXPECT_EQ(layer.sections.size(), 2u);
  EXPECT_EQ(main.active_layer, 2u);
  EXPECT_FALSE(main.layout_setup_done);
  EXPECT_FALSE(workspace.layout_setup_done);
  // The current desktop's stored layers are kept equal to the live layers, and the saved file
  // matches memory.
  EXPECT_EQ(main.desktops[0].layers, main.layers);
  EXPECT_EQ(saved(), workspace);
  EXPECT_TRUE(apps.journal().empty()) << "the new layer is not tiled";

  // An explicit empty name is kept as given rather than replaced by the default.
  ASSERT_TRUE(add_layer(workspace, "main", std::string()));
  EXPECT_EQ(workspace.screens[0].layers[3].name, "");
}

TEST_F(LayerOps, RenameDeleteDuplicateReorderSave) {
  EXPECT_EQ(rename_layer(workspace, "main", 1, "Focus")->dump(), R"({"ok":true})");
  EXPECT_EQ(workspace.screens[0].layers[1].name, "Focus");

  // The duplicate is appended at the end, named after its source with " copy", and keeps window 42
  // under a new assignment id; the active layer is not moved.
  Result<json> copy = duplicate_layer(workspace, "main", 0, true);
  ASSERT_TRUE(copy) << copy.error();
  const Screen& main = workspace.screens[0];
  ASSERT_EQ(main.layers.size(), 3u);
  EXPECT_EQ(copy->dump(), R"({"layer_id":")" + main.layers[2].id + R"(","layer_index":2,"ok":true})");
  EXPECT_EQ(main.layers[2].name, "two copy");
  EXPECT_EQ(main.layers[2].sections[0].apps[0].cg_window_id, 42u);
  EXPECT_NE(main.layers[2].sections[0].apps[0].id, "a42");
  EXPECT_EQ(main.active_layer, 0u);

  EXPECT_EQ(reorder_layers(workspace, "main", {2, 0, 1})->dump(), R"({"ok":true})");
  EXPECT_EQ(main.layers[0].name, "two copy");
  // The repeated 0 is refused, and the layers stay in the order just applied.
  EXPECT_EQ(reorder_layers(workspace, "main", {0, 0, 1}).error(), "invalid layer order");

  // Trace: the layers are [source, Focus, copy] reordered to [copy, source, Focus]. Deleting 0
  // with active 2 leaves two layers, so active clamps to 1, which is Focus.
  workspace.screens[0].active_layer = 2;
  EXPECT_EQ(delete_layer(workspace, "main", 0)->dump(), R"({"active_layer":1,"ok":true})");
  EXPECT_EQ(main.layers[1].name, "Focus");
  EXPECT_EQ(saved(), workspace);
  EXPECT_TRUE(apps.journal().empty());
}

TEST_F(LayerOps, SwitchSavesThenTilesAndRaises) {
  // Without raising, only tiling runs: window 44 on layer 1 fills the 1920x1080 frame, and the
  // file already records the new active layer.
  Result<json> quiet = switch_layer(workspace, "main", 1, false);
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_EQ(quiet->dump(),
            R"({"layer_index":1,"ok":true,"raise":0,"raise_log":[],"screen_id":"main","tile":1,)"
            R"("tile_log":["tiled pid 700 cg 44 → full"]})");
  EXPECT_EQ(frame_of(700, 44), (os::Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(saved().screens[0].active_layer, 1u);

  // With raising, both windows of layer 0 are raised in order, so 43, raised last, ends on top.
  Result<json> raised = switch_layer(workspace, "main", 0, true);
  ASSERT_TRUE(raised) << raised.error();
  EXPECT_EQ((*raised)["raise"], 2);
  EXPECT_EQ((*raised)["raise_log"], (json{"raised pid 700 cg 42", "raised pid 701 cg 43"}));
  EXPECT_EQ((*raised)["tile"], 2);
  EXPECT_EQ(apps.z_order().front(), 43u);
}

}  // namespace
}  // namespace korvanta
