/*
 * Tests steps shared by the workspace operations on the OpsDesktop fixture. It covers resolving a
 * layer from a section id or from a screen id and index. It also covers the rule that a failed
 * save leaves the change in memory, reports the write error and moves no window.
 */
#include "workspace_ops/op_steps.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/ops_desktop.h"
#include "workspace_ops/layers.h"
#include "workspace_ops/sections.h"
#include "workspace_ops/templates.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing_support::OpsDesktop;
using OpSteps = OpsDesktop;

TEST_F(OpSteps, LayerLookups) {
  // "full" sits on layer 1 of "main". The result holds a screen pointer and an index, and layer()
  // resolves to the live layer object rather than a copy.
  Result<LayerRef> located = layer_of_section(workspace.screens, "full");
  ASSERT_TRUE(located) << located.error();
  EXPECT_EQ(located->screen->id, "main");
  EXPECT_EQ(located->index, 1u);
  EXPECT_EQ(&located->layer(), &workspace.screens[0].layers[1]);
  EXPECT_EQ(layer_of_section(workspace.screens, "stored").error(), "Unknown section_id stored");
  EXPECT_EQ(layer_at(workspace.screens, "side", 0)->screen, &workspace.screens[1]);
  // Screen "side" has a single layer, so index 0 resolves and 1 is out of range.
  EXPECT_EQ(layer_at(workspace.screens, "side", 1).error(), "layer_index 1 out of range");
  EXPECT_EQ(layer_at(workspace.screens, "nope", 0).error(), "Unknown screen_id nope");
}

// A failed save keeps the change in memory, answers the save's error and moves no window.
TEST_F(OpSteps, FailedSaveKeepsTheChangeAndMovesNothing) {
  struct Case {
    const char* what;
    std::function<Result<json>(Workspace&)> call;
    std::function<bool(const Workspace&)> changed;
  };
  // Each case pairs an operation with a predicate that proves its edit is still in memory after
  // the failed save. For example, splitting "left" leaves three sections on layer 0.
  const std::vector<Case> cases = {
      {"split", [](Workspace& w) { return split_section(w, "left", "v"); },
       [](const Workspace& w) { return w.screens[0].layers[0].sections.size() == 3; }},
      {"add", [](Workspace& w) { return add_section(w, "main", 1); },
       [](const Workspace& w) { return w.screens[0].layers[1].sections.size() == 2; }},
      {"merge", [](Workspace& w) { return merge_sections(w, "left", "right"); },
       [](const Workspace& w) { return w.screens[0].layers[0].sections[0].apps.size() == 2; }},
      {"delete", [](Workspace& w) { return delete_section(w, "left"); },
       [](const Workspace& w) { return w.screens[0].layers[0].sections.size() == 1; }},
      {"frame", [](Workspace& w) { return set_section_frame(w, "full", 1, 2, 300, 400); },
       [](const Workspace& w) { return w.screens[0].layers[1].sections[0].x == 1; }},
      {"template", [](Workspace& w) { return apply_section_template(w, "main", 0, "rows_2"); },
       [](const Workspace& w) { return w.screens[0].layers[0].sections[0].name == "Row 1"; }},
      {"switch", [](Workspace& w) { return switch_layer(w, "main", 1, true); },
       [](const Workspace& w) { return w.screens[0].active_layer == 1; }},
      {"add layer", [](Workspace& w) { return add_layer(w, "side", std::nullopt); },
       [](const Workspace& w) { return w.screens[1].layers.size() == 2; }},
  };
  // From here, every save fails with the write error the cases expect.
  break_the_file();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<json> result = c.call(workspace);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "write workspace: Is a directory");
    EXPECT_TRUE(c.changed(workspace));
  }
  // No case reached the window step, not even the switch with raising on.
  EXPECT_TRUE(apps.journal().empty());
}

}  // namespace
}  // namespace korvanta
