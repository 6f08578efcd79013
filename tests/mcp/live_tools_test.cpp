#include <gtest/gtest.h>

#include "mcp/tools.h"
#include "support/ops_desktop.h"

namespace korvanta::mcp {
namespace {

using nlohmann::json;

class LiveTools : public testing_support::OpsDesktop {
 protected:
  Result<json> call(std::string_view name, const json& arguments) {
    return call_tool(name, arguments, guarded_, operations_);
  }

  Guarded<Workspace> guarded_{workspace};
  WorkspaceOperations operations_ = live_workspace_operations();
};

TEST_F(LiveTools, EveryToolReachesItsOperation) {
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

TEST_F(LiveTools, StateAndLayerSwitchOnTheLiveWorkspace) {
  auto state = call("get_workspace_state", json::object());
  ASSERT_TRUE(state.has_value()) << state.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : state->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"accessibility_trusted", "displays", "open_windows", "workspace"}));

  auto switched = call("switch_layer", {{"screen_id", "main"}, {"layer_index", 1}, {"raise", false}});
  ASSERT_TRUE(switched.has_value()) << switched.error();
  EXPECT_EQ(guarded_.read()->screens[0].active_layer, 1u);
  EXPECT_EQ(saved().screens[0].active_layer, 1u);

  auto missing = call("tile_section", {{"section_id", "nowhere"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Unknown section_id nowhere");
}

}  // namespace
}  // namespace korvanta::mcp
