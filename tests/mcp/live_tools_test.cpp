/*
 * Drives each MCP tool through call_tool against the fixture's workspace, using the real workspace
 * operations on the desktop that OpsDesktop provides. Every call goes through the Guarded wrapper
 * and an operations table bound to intercept_, so a tool that changes the interception setting can
 * be seen from the test. One test checks that every listed tool resolves to an operation and finds
 * its required arguments. Another runs one table row per tool: it resets the workspace, the
 * interception flag and three window frames, makes the call, then checks the reply, the workspace
 * and which windows moved. A last test checks the state reply's keys, that a layer switch reaches
 * the saved copy, and the error for an unknown section.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "macos/ax.h"
#include "state/presets.h"

#include "mcp/tools.h"
#include "support/ops_desktop.h"

namespace korvanta::mcp {
namespace {

using nlohmann::json;

class LiveTools : public testing_support::OpsDesktop {
 protected:
  // Every test goes through this one wrapper, so each call takes the same Guarded lock and uses
  // the same operations table as the others.
  Result<json> call(std::string_view name, const json& arguments) {
    return call_tool(name, arguments, guarded_, operations_);
  }

  // Searches one layer of the first screen. layers.at throws out_of_range on a bad layer index,
  // and a missing id throws logic_error, so a failed lookup ends the check instead of handing back
  // a bad reference.
  const Section& section(const Workspace& w, std::size_t layer, const std::string& id) const {
    for (const Section& s : w.screens[0].layers.at(layer).sections) {
      if (s.id == id) return s;
    }
    throw std::logic_error("no section " + id);
  }

  // Starts as a copy of the fixture's workspace; each row in EachToolChangesWhatItNames overwrites
  // it again before its call.
  Guarded<Workspace> guarded_{workspace};
  std::atomic<bool> intercept_{true};
  // Members are built in declaration order, so intercept_ must stay declared above this table,
  // which is built from it.
  const OperationTable operations_ = workspace_operations(intercept_);
};

// One row per tool: its arguments and what it changed. Every row starts from the fixture's
// workspace (presets.json carries over, so the preset rows run in order); a tool wired to another
// tool's operation fails its row.
struct ToolCase {
  std::string_view tool;
  // This is a function and not a value so that preset rows read the preset id on disk when the row
  // runs, after save_preset has stored it, and not when the table is built.
  std::function<json()> arguments;
  // The reply, the live workspace after the call and which of windows 42, 43, 44 moved.
  std::function<void(const json& reply, const Workspace& after, const std::vector<bool>& moved)> check;
};

// Each tool may still fail for its own reasons; this only checks that the build has the tool and
// that it found every argument it needs.
TEST_F(LiveTools, EveryToolReachesItsOperation) {
  // One object carries every key the rows below use, so no tool should report any of them as
  // required.
  const json arguments = {{"screen_id", "main"}, {"layer_index", 1},    {"section_id", "left"},
                          {"name", "n"},         {"template_id", "quad"}, {"x", 0},
                          {"y", 0},              {"width", 400},        {"height", 400},
                          {"axis", "vertical"},  {"keep_id", "left"},   {"absorb_id", "right"},
                          {"shortcut_key", 2},   {"preset_id", "p"},    {"order", {1, 0}},
                          {"pid", 701},          {"cg_window_id", 43}};
  for (std::string_view name : mcp_tool_names()) {
    auto result = call(name, arguments);
    if (!result) {
      EXPECT_FALSE(result.error().ends_with("is not available in this build")) << name;
      EXPECT_FALSE(result.error().ends_with(" required")) << name << ": " << result.error();
    }
  }
}

TEST_F(LiveTools, EachToolChangesWhatItNames) {
  // Wraps a fixed JSON value in a function that returns a copy each time, for rows whose arguments
  // do not depend on earlier rows.
  auto args = [](json value) { return [value] { return value; }; };
  // Reads the presets file at call time; at(0) throws when it is empty, so only rows after
  // save_preset may use this.
  auto first_preset_id = [] { return load_presets()->presets.at(0).id; };
  auto layer_names = [](const Workspace& w) {
    std::vector<std::string> names;
    for (const Layer& layer : w.screens[0].layers) names.push_back(layer.name);
    return names;
  };
  // Window ids of a section's apps in their stored order, so the checks below also test where a
  // window was inserted.
  auto ids = [](const Section& s) {
    std::vector<std::uint32_t> windows;
    for (const AppInstance& app : s.apps) windows.push_back(app.cg_window_id);
    return windows;
  };
  using W = const Workspace&;
  using M = const std::vector<bool>&;
  using V = std::vector<bool>;
  // Rows must follow the order of mcp_tool_names, which the check after the table enforces. The
  // preset rows depend on that order because presets.json is not reset between rows.
  const std::vector<ToolCase> cases = {
      {"get_workspace_state", args(json::object()),
       [&](const json& r, W w, M m) {
         EXPECT_EQ(r["workspace"]["id"], "ws");
         EXPECT_EQ(w, workspace);
         EXPECT_EQ(m, (V{false, false, false}));
       }},
      {"focus_app", args({{"pid", 701}}), [&](const json&, W, M) { EXPECT_EQ(apps.frontmost_pid(), 701); }},
      {"assign_window_to_section", args({{"pid", 701}, {"cg_window_id", 43}, {"section_id", "left"}, {"raise", false}}),
       [&](const json&, W w, M) {
         // The expected result shows window 43 starting in right: it leaves right and is appended
         // after 42 in left.
         EXPECT_EQ(ids(section(w, 0, "left")), (std::vector<std::uint32_t>{42, 43}));
         EXPECT_TRUE(section(w, 0, "right").apps.empty());
       }},
      {"unassign_app", args({{"app_id", "a43"}}),
       [&](const json&, W w, M m) {
         // a43 is removed from right, and nothing moves because unassigning does not tile.
         EXPECT_EQ(ids(section(w, 0, "left")), (std::vector<std::uint32_t>{42}));
         EXPECT_TRUE(section(w, 0, "right").apps.empty());
         EXPECT_EQ(m, (V{false, false, false}));
       }},
      {"switch_layer", args({{"screen_id", "main"}, {"layer_index", 1}, {"raise", false}}),
       [&](const json&, W w, M) { EXPECT_EQ(w.screens[0].active_layer, 1u); }},
      {"add_layer", args({{"screen_id", "main"}, {"name", "new"}}),
       [&](const json&, W w, M) { EXPECT_EQ(layer_names(w), (std::vector<std::string>{"two", "one", "new"})); }},
      {"rename_layer", args({{"screen_id", "main"}, {"layer_index", 0}, {"name", "renamed"}}),
       [&](const json&, W w, M) { EXPECT_EQ(layer_names(w), (std::vector<std::string>{"renamed", "one"})); }},
      {"delete_layer", args({{"screen_id", "main"}, {"layer_index", 1}}),
       [&](const json&, W w, M) { EXPECT_EQ(layer_names(w), std::vector<std::string>{"two"}); }},
      {"duplicate_layer", args({{"screen_id", "main"}, {"layer_index", 1}}),
       [&](const json&, W w, M) { EXPECT_EQ(layer_names(w), (std::vector<std::string>{"two", "one", "one copy"})); }},
      {"reorder_layers", args({{"screen_id", "main"}, {"order", {1, 0}}}),
       [&](const json&, W w, M) { EXPECT_EQ(layer_names(w), (std::vector<std::string>{"one", "two"})); }},
      {"apply_section_template", args({{"screen_id", "main"}, {"layer_index", 0}, {"template_id", "quad"}}),
       [&](const json&, W w, M) { EXPECT_EQ(w.screens[0].layers[0].sections.size(), 4u); }},
      {"set_section_frame", args({{"section_id", "left"}, {"x", 1}, {"y", 2}, {"width", 300}, {"height", 400}}),
       [&](const json&, W w, M) {
         const Section& left = section(w, 0, "left");
         EXPECT_EQ((std::vector<double>{left.x, left.y, left.width, left.height}), (std::vector<double>{1, 2, 300, 400}));
       }},
      {"add_section", args({{"screen_id", "main"}, {"layer_index", 0}}),
       [&](const json&, W w, M) {  // the largest section, the last of equal ones, is halved
         EXPECT_EQ(w.screens[0].layers[0].sections.size(), 3u);
         EXPECT_EQ(section(w, 0, "left").height, 1080);
         // Both sections start 1080 tall and equal in size, so right, the later of the two, is the
         // one cut: 1080 becomes 540, and the new half makes three sections.
         EXPECT_EQ(section(w, 0, "right").height, 540);
       }},
      {"split_section", args({{"section_id", "left"}, {"axis", "horizontal"}}),
       [&](const json&, W w, M) {
         EXPECT_EQ(w.screens[0].layers[0].sections.size(), 3u);
         // A horizontal split halves the height, 1080 to 540, of left only; right keeps its 1080.
         EXPECT_EQ(section(w, 0, "left").height, 540);
         EXPECT_EQ(section(w, 0, "right").height, 1080);
       }},
      {"merge_sections", args({{"keep_id", "left"}, {"absorb_id", "right"}}),
       [&](const json&, W w, M) {
         ASSERT_EQ(w.screens[0].layers[0].sections.size(), 1u);
         // The kept section takes the absorbed section's window 43 after its own 42, and its width
         // grows to 1920 to cover both.
         EXPECT_EQ(ids(section(w, 0, "left")), (std::vector<std::uint32_t>{42, 43}));
         EXPECT_EQ(section(w, 0, "left").width, 1920);
       }},
      {"delete_section", args({{"section_id", "left"}}),
       [&](const json&, W w, M) {
         ASSERT_EQ(w.screens[0].layers[0].sections.size(), 1u);
         EXPECT_EQ(w.screens[0].layers[0].sections[0].id, "right");
       }},
      {"rename_section", args({{"section_id", "left"}, {"name", "renamed"}}),
       [&](const json&, W w, M) {
         EXPECT_EQ(section(w, 0, "left").name, "renamed");
         // Layer names are checked too, so a tool that renamed a layer instead of the section
         // fails here.
         EXPECT_EQ(layer_names(w), (std::vector<std::string>{"two", "one"}));
       }},
      {"set_section_shortcut", args({{"section_id", "left"}, {"shortcut_key", 2}}),
       [&](const json&, W w, M) {
         EXPECT_EQ(section(w, 0, "left").shortcut_key, 2);
         // Right keeps its shortcut 1, so only the named section changes.
         EXPECT_EQ(section(w, 0, "right").shortcut_key, 1);
       }},
      {"tile_section", args({{"section_id", "left"}}),
       [&](const json&, W w, M m) {
         // Only window 42, the one in left, moves. Tiling leaves the workspace equal to the
         // fixture's.
         EXPECT_EQ(m, (V{true, false, false}));
         EXPECT_EQ(w, workspace);
       }},
      {"tile_layer", args({{"screen_id", "main"}, {"layer_index", 1}}),
       [&](const json&, W, M m) { EXPECT_EQ(m, (V{false, false, true})); }},
      {"rehydrate_workspace", args(json::object()),
       [&](const json&, W, M m) { EXPECT_EQ(m, (V{true, true, false})); }},
      {"list_presets", args(json::object()),
       [&](const json& r, W, M) { EXPECT_EQ(r, (json{{"ok", true}, {"presets", json::array()}})); }},
      {"save_preset", args({{"name", "P"}}),
       [&](const json& r, W, M) {
         EXPECT_EQ(r["preset"]["name"], "P");
         ASSERT_EQ(load_presets()->presets.size(), 1u);
         EXPECT_EQ(load_presets()->presets[0].name, "P");
       }},
      {"apply_preset", [&] { return json{{"preset_id", first_preset_id()}}; },
       [&](const json& r, W w, M) {
         EXPECT_EQ(r["preset_id"], first_preset_id());
         EXPECT_EQ(w.id, "ws");
         EXPECT_EQ(load_presets()->presets.at(0).name, "P");
         // The loop sets intercept_ back to true before each row, so false here can only come from
         // the applied preset.
         EXPECT_FALSE(intercept_.load());  // the preset's setting, now the interceptor's too
       }},
      {"rename_preset", [&] { return json{{"preset_id", first_preset_id()}, {"name", "Q"}}; },
       [&](const json&, W, M) { EXPECT_EQ(load_presets()->presets.at(0).name, "Q"); }},
      {"delete_preset", [&] { return json{{"preset_id", first_preset_id()}}; },
       [&](const json&, W, M) { EXPECT_TRUE(load_presets()->presets.empty()); }},
  };
  std::vector<std::string_view> covered;
  for (const ToolCase& c : cases) covered.push_back(c.tool);
  // Comparing in order means a new tool without its own row, or rows out of order, fails this
  // test.
  EXPECT_EQ(covered, mcp_tool_names());

  // Pairs of pid and window id. Index i here is index i in the moved vector passed to each check.
  const std::vector<std::pair<std::int32_t, std::uint32_t>> windows = {{700, 42}, {701, 43}, {700, 44}};
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(std::string(c.tool));
    *guarded_.write() = workspace;
    intercept_ = true;
    std::vector<os::Rect> before;
    for (auto [pid, cg] : windows) {
      // Every window is put at the same known frame first. The comparison uses what frame_of
      // reports rather than the requested numbers, so any tiling that moves a window shows up as a
      // change.
      ASSERT_TRUE(set_window_frame(pid, cg, 5, 5, 100, 100));
      before.push_back(frame_of(pid, cg));
    }
    auto reply = call(c.tool, c.arguments());
    ASSERT_TRUE(reply.has_value()) << reply.error();
    std::vector<bool> moved;
    for (std::size_t i = 0; i < windows.size(); ++i) moved.push_back(frame_of(windows[i].first, windows[i].second) != before[i]);
    // The check sees the live workspace through a read lock, after the tool has released its own
    // lock.
    c.check(*reply, *guarded_.read(), moved);
  }
}

TEST_F(LiveTools, StateAndLayerSwitchOnTheLiveWorkspace) {
  auto state = call("get_workspace_state", json::object());
  ASSERT_TRUE(state.has_value()) << state.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : state->items()) keys.push_back(key);
  // nlohmann::json keeps object keys sorted, so this compares the exact set of top-level keys in a
  // fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"accessibility_trusted", "displays", "open_windows", "workspace"}));

  auto switched = call("switch_layer", {{"screen_id", "main"}, {"layer_index", 1}, {"raise", false}});
  ASSERT_TRUE(switched.has_value()) << switched.error();
  EXPECT_EQ(guarded_.read()->screens[0].active_layer, 1u);
  // saved() also shows layer 1, so the switch reached the stored copy and not just the in-memory
  // workspace.
  EXPECT_EQ(saved().screens[0].active_layer, 1u);

  // A section id that no section has fails the call with a message naming the id.
  auto missing = call("tile_section", {{"section_id", "nowhere"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Unknown section_id nowhere");
}

}  // namespace
}  // namespace korvanta::mcp
