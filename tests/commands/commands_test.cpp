/*
 * Checks the command table that pages reach. Each ws_ command reads camelCase arguments and
 * rejects bad ones before any operation runs. Otherwise it calls the same operation as the
 * matching MCP tool, under the same lock. The fixture runs commands against a recording table that
 * logs each call's op, lock and arguments and replies with the op name. It also counts overlay
 * refocuses.
 */
#include "commands/commands.h"

#include <gtest/gtest.h>

#include <set>

#include "support/recording_operations.h"
#include "mcp/tools.h"
#include "platform/sim/sim_time.h"
#include "shell/app_context.h"
#include "shell/channel.h"
#include "shell/headless_shell.h"
#include "support/log_capture.h"

namespace korvanta {
namespace {

using nlohmann::json;

class CommandsTest : public ::testing::Test {
 protected:
  // A fresh context is built on every call, so a replaced seam or recorder row applies to the next
  // call. The result is empty for an unknown name; otherwise it holds either the reply text or an
  // error.
  std::optional<CommandReply> call(std::string_view name, const std::string& args) {
    CommandContext context{state_, recorder_.table, seams_, spaces_};
    return run_command(name, json::parse(args), context);
  }

  // recorder_ is built over state_'s workspace, so state_ must stay declared before it.
  AppState state_{Workspace{}};
  SpaceState spaces_;
  testing_support::RecordingOperations recorder_{*state_.workspace};
  int refocused_ = 0;
  CommandSeams seams_{.refocus_overlay = [this] {
    ++refocused_;
    return Status{};
  }};
};

TEST_F(CommandsTest, NameTable) {
  // command_table() must yield the ws_ names in exactly this order, because built is a vector.
  // Page names are compared as sets, so their order is free.
  const std::vector<std::string> ws_names = {
      "ws_get_workspace_state", "ws_focus_app", "ws_assign_window_to_section", "ws_unassign_app", "ws_switch_layer",
      "ws_raise_layer_windows", "ws_add_layer", "ws_rename_layer", "ws_delete_layer", "ws_duplicate_layer",
      "ws_reorder_layers", "ws_apply_section_template", "ws_set_section_frame", "ws_add_section",
      "ws_split_section", "ws_merge_sections", "ws_delete_section", "ws_rename_section", "ws_set_section_shortcut",
      "ws_tile_section", "ws_tile_layer", "ws_rehydrate_workspace", "ws_list_presets", "ws_save_preset",
      "ws_apply_preset", "ws_rename_preset", "ws_delete_preset", "ws_parity_tools", "ws_frontmost_window",
      "ws_assign_by_screen_section"};
  const std::set<std::string> page_names = {
      "get_workspace_snapshot", "focus_app_in_section", "focus_app_by_pid", "refocus_overlay",
      "get_virtual_desktop_bounds", "list_section_apps", "show_overlay", "show_overlay_interactive",
      "open_layout_editor", "hide_overlay", "isolate_overlay_screen", "mark_layout_setup_done",
      "set_intercept_cmd_tab", "get_intercept_cmd_tab", "rehydrate", "reset_workspace", "save_workspace_cmd",
      "ack_overlay_listeners_ready", "consume_overlay_trigger", "take_pending_overlay_trigger",
      "set_overlay_ui_active", "report_overlay_mode", "report_overlay_drawn", "show_settings", "hide_settings",
      "get_prefs", "set_onboarding_completed", "set_onboarding_slide", "set_launch_at_login",
      "get_launch_at_login", "clear_coach_seen", "mark_coach_step_seen", "replay_coach_tips",
      "arm_overlay_for_cmd_tab"};
  std::vector<std::string> built;
  std::set<std::string> built_page;
  std::set<std::string> unique;
  for (const CommandRow& row : command_table()) {
    // The bounds match the extremes of the lists: rehydrate has 9 characters and
    // take_pending_overlay_trigger has 28.
    EXPECT_GE(row.name.size(), 9u) << row.name;
    EXPECT_LE(row.name.size(), 28u) << row.name;
    EXPECT_EQ(row.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << row.name;
    // insert reports false for a name already seen, which catches duplicates across both groups.
    EXPECT_TRUE(unique.insert(row.name).second) << row.name << " twice";
    if (row.name.starts_with("ws_")) {
      built.push_back(row.name);
    } else {
      built_page.insert(row.name);
    }
  }
  EXPECT_EQ(built, ws_names);
  EXPECT_EQ(built_page, page_names);

  // Lookup is exact: a name that differs by case, spacing, one letter, prefix or suffix matches no
  // command and runs no operation.
  for (const char* name : {"WS_list_presets", "ws_list_Presets", "ws_list_presets ", " ws_list_presets",
                           "ws_list_preset", "ws_", "", "ws_list_presets_and_more_names", "list_presets"}) {
    EXPECT_FALSE(call(name, "{}").has_value()) << '"' << name << '"';
  }
  EXPECT_TRUE(recorder_.calls().empty());
}

TEST_F(CommandsTest, ArgumentTable) {
  // A case sets either error, meaning rejection with no operation call, or passed, the JSON array
  // of values the operation receives.
  struct Case {
    const char* command;
    const char* args;
    const char* error;   // the rejection, or
    const char* passed;  // the values the operation is given
  };
  auto missing = [](std::string key, std::string command) {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " +
           key;
  };
  const std::string layer_missing = missing("layerIndex", "ws_switch_layer");
  const std::string layer_null =
      "invalid args `layerIndex` for command `ws_switch_layer`: invalid type for `layerIndex`: expected a list "
      "position (an integer from 0)";
  const std::string u8_range =
      "invalid args `shortcutKey` for command `ws_set_section_shortcut`: invalid type for `shortcutKey`: expected an "
      "integer from 0 to 255";
  const std::string u32_range =
      "invalid args `cgWindowId` for command `ws_assign_window_to_section`: invalid type for `cgWindowId`: expected "
      "an integer from 0 to 4294967295";
  const std::string window_index_type =
      "invalid args `windowIndex` for command `ws_assign_window_to_section`: invalid type for `windowIndex`: "
      "expected an integer from 0 to 4294967295";
  const std::string pid_range =
      "invalid args `pid` for command `ws_assign_window_to_section`: invalid type for `pid`: expected an integer "
      "from -2147483648 to 2147483647";
  const std::string order_type =
      "invalid args `order` for command `ws_reorder_layers`: invalid type for `order`: expected a list of list "
      "positions (integers from 0)";
  const std::string raise_type =
      "invalid args `raise` for command `ws_switch_layer`: invalid type for `raise`: expected a boolean";
  const std::string bytes =
      "invalid args `sectionId` for command `ws_delete_section`: command ws_delete_section expected a value for key "
      "sectionId but the IPC call used a bytes payload";
  const std::string missing_screen = missing("screenId", "ws_switch_layer");
  const std::string missing_height = missing("height", "ws_set_section_frame");
  // Notable cases: snake_case layer_index is ignored and reported as a missing layerIndex. A null
  // raise falls back to true, but a null layerIndex is rejected. 1e2 is read as 100.0. Extra
  // snake_case keys next to camelCase ones are ignored. An array body is a bytes payload for
  // ws_delete_section, yet ws_list_presets, which reads no keys, accepts it. cgWindowId 0 passes
  // conversion but is rejected with its own message.
  const Case cases[] = {
      {"ws_switch_layer", R"({})", missing_screen.c_str(), nullptr},
      {"ws_switch_layer", R"({"screenId": "s"})", layer_missing.c_str(), nullptr},
      {"ws_switch_layer", R"({"screenId": "s", "layer_index": 1})", layer_missing.c_str(), nullptr},
      {"ws_switch_layer", R"({"screenId": "s", "layerIndex": null})", layer_null.c_str(), nullptr},
      {"ws_switch_layer", R"({"screenId": "s", "layerIndex": -1})", layer_null.c_str(), nullptr},
      {"ws_switch_layer", R"({"screenId": "s", "layerIndex": "1"})", layer_null.c_str(), nullptr},
      {"ws_switch_layer", R"({"screenId": "s", "layerIndex": 1})", nullptr, R"(["s", 1, true])"},
      {"ws_switch_layer", R"({"screenId": "s", "layerIndex": 1, "raise": null})", nullptr, R"(["s", 1, true])"},
      {"ws_switch_layer", R"({"screenId": "s", "layerIndex": 1, "raise": false})", nullptr, R"(["s", 1, false])"},
      {"ws_switch_layer", R"({"screenId": "s", "layerIndex": 1, "raise": "false"})", raise_type.c_str(), nullptr},
      {"ws_set_section_shortcut", R"({"sectionId": "x", "shortcutKey": 300})", u8_range.c_str(), nullptr},
      {"ws_set_section_shortcut", R"({"sectionId": "x", "shortcutKey": 3.5})", u8_range.c_str(), nullptr},
      {"ws_set_section_shortcut", R"({"sectionId": "x", "shortcutKey": 10})", nullptr, R"(["x", 10])"},
      {"ws_assign_window_to_section", R"({"pid": 1, "sectionId": "x", "cgWindowId": -1})", u32_range.c_str(),
       nullptr},
      {"ws_assign_window_to_section", R"({"pid": 1, "sectionId": "x", "cgWindowId": 4294967296})",
       u32_range.c_str(), nullptr},
      {"ws_assign_window_to_section", R"({"pid": 2147483648, "sectionId": "x", "cgWindowId": 7})",
       pid_range.c_str(), nullptr},
      {"ws_assign_window_to_section", R"({"pid": 1, "sectionId": "x", "cgWindowId": 0, "windowIndex": "3"})",
       window_index_type.c_str(), nullptr},
      {"ws_assign_window_to_section", R"({"pid": 1, "sectionId": "x", "cgWindowId": 0})",
       "cg_window_id required to assign a window", nullptr},
      {"ws_assign_window_to_section",
       R"({"pid": -3, "sectionId": "x", "cgWindowId": 4294967295, "windowIndex": 2, "windowTitle": "t",
           "cg_window_id": 0, "section_id": 5})",
       nullptr, R"([-3, "x", 4294967295, false])"},
      {"ws_reorder_layers", R"({"screenId": "s", "order": [1, "0"]})", order_type.c_str(), nullptr},
      {"ws_reorder_layers", R"({"screenId": "s", "order": [1, -1]})", order_type.c_str(), nullptr},
      {"ws_reorder_layers", R"({"screenId": "s", "order": [1, 0]})", nullptr, R"(["s", [1, 0]])"},
      {"ws_focus_app", R"({"pid": null})", nullptr, R"([null, null])"},
      {"ws_focus_app", R"({"appId": "a", "app_id": "b", "pid": -5})", nullptr, R"(["a", -5])"},
      {"ws_unassign_app", R"({"appId": 5})",
       "invalid args `appId` for command `ws_unassign_app`: invalid type for `appId`: expected a string", nullptr},
      {"ws_set_section_frame", R"({"sectionId": "x", "x": 10, "y": 0.5, "width": 100})", missing_height.c_str(),
       nullptr},
      {"ws_set_section_frame", R"({"sectionId": "x", "x": 10, "y": 0.5, "width": 1e2, "height": 100})", nullptr,
       R"(["x", 10.0, 0.5, 100.0, 100.0])"},
      {"ws_add_layer", R"({"screenId": "s", "name": null})", nullptr, R"(["s", null])"},
      {"ws_delete_section", R"([1])", bytes.c_str(), nullptr},
      {"ws_list_presets", R"([1])", nullptr, R"([])"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.command) + " " + c.args;
    // before lets each case count only the calls it adds itself.
    const auto before = recorder_.calls().size();
    auto reply = call(c.command, c.args);
    ASSERT_TRUE(reply.has_value()) << label;
    if (c.error != nullptr) {
      ASSERT_FALSE(reply->has_value()) << label;
      EXPECT_EQ(reply->error(), c.error) << label;
      EXPECT_EQ(recorder_.calls().size(), before) << label << ": the operation must not run";
      continue;
    }
    ASSERT_TRUE(reply->has_value()) << label << ": " << reply->error();
    // substr(3) drops the ws_ prefix, so ws_switch_layer must reply {"op":"switch_layer"}.
    const std::string op = std::string(c.command).substr(3);
    EXPECT_EQ(**reply, R"({"op":")" + op + R"("})") << label;
    ASSERT_EQ(recorder_.calls().size(), before + 1) << label;
    EXPECT_EQ(recorder_.calls().back().args, json::parse(c.passed)) << label;
  }
}

// Arguments that satisfy every ws_ command's readers, camelCase.
const char* kEveryArgument = R"({"screenId": "s", "sectionId": "x", "layerIndex": 0, "name": "n",
  "templateId": "quad", "x": 0, "y": 0, "width": 100, "height": 100, "axis": "vertical", "keepId": "a",
  "absorbId": "b", "shortcutKey": 2, "presetId": "p", "order": [0], "pid": 1, "cgWindowId": 7, "raise": true})";
// The same for the MCP tools, snake_case.
const char* kEveryToolArgument = R"({"screen_id": "s", "section_id": "x", "layer_index": 0, "name": "n",
  "template_id": "quad", "x": 0, "y": 0, "width": 100, "height": 100, "axis": "vertical", "keep_id": "a",
  "absorb_id": "b", "shortcut_key": 2, "preset_id": "p", "order": [0], "pid": 1, "cg_window_id": 7, "raise": true})";

// Each MCP tool is called with snake_case arguments and its ws_ command with camelCase ones. The
// two recorded calls must agree on op, lock and arguments, and the command's reply text must equal
// the tool's dumped reply.
TEST_F(CommandsTest, EachCommandCallsItsOperationAsTheToolDoesUnderTheSameLock) {
  ASSERT_EQ(mcp::mcp_tool_names().size(), recorder_.table.size());
  for (std::string_view tool : mcp::mcp_tool_names()) {
    auto by_tool = mcp::call_tool(tool, json::parse(kEveryToolArgument), *state_.workspace, recorder_.table);
    ASSERT_TRUE(by_tool.has_value()) << tool << ": " << by_tool.error();
    // The call is copied by value, because the command call below appends to the recorded list.
    const testing_support::RecordedCall tool_call = recorder_.calls().back();
    auto by_command = call("ws_" + std::string(tool), kEveryArgument);
    ASSERT_TRUE(by_command && by_command->has_value()) << tool;
    const testing_support::RecordedCall command_call = recorder_.calls().back();
    EXPECT_EQ(command_call.op, tool);
    EXPECT_EQ(command_call.lock, tool_call.lock) << tool;
    EXPECT_EQ(command_call.args, tool_call.args) << tool;
    EXPECT_EQ(**by_command, by_tool->dump()) << tool;
  }
}

TEST_F(CommandsTest, ParityToolsNamesTheMcpToolsInCatalogueOrder) {
  auto reply = call("ws_parity_tools", "{}");
  ASSERT_TRUE(reply && reply->has_value());
  const json names = json::parse(**reply);
  // The ws_ list holds 30 names, and each of these 26 tools has a ws_ command, so at least four
  // ws_ commands have no tool of the same name.
  ASSERT_EQ(names.size(), 26u);
  EXPECT_EQ(names, json(mcp::mcp_tool_names()));
  EXPECT_EQ(names.front(), "get_workspace_state");
}

TEST_F(CommandsTest, AssignWithoutRaiseRefocusesTheOverlayAfterTheLockIsReleased) {
  bool lock_free_at_refocus = false;
  // try_write succeeds only if the command released the workspace lock before calling the seam.
  seams_.refocus_overlay = [&] {
    ++refocused_;
    lock_free_at_refocus = state_.workspace->try_write().owns_lock();
    return Status(fail("no overlay"));  // a failure is ignored
  };
  auto assigned = call("ws_assign_window_to_section", R"({"pid": 1, "sectionId": "x", "cgWindowId": 7})");
  ASSERT_TRUE(assigned && assigned->has_value());
  EXPECT_EQ(refocused_, 1);
  EXPECT_TRUE(lock_free_at_refocus);
  EXPECT_EQ(recorder_.calls().back().lock, "write");

  call("ws_assign_window_to_section", R"({"pid": 1, "sectionId": "x", "cgWindowId": 7, "raise": true})");
  EXPECT_EQ(refocused_, 1) << "a raised window keeps the keyboard";

  // With on_call throwing, any use of it would fail the call; the row's own call is replaced so
  // that it returns an error.
  recorder_.on_call = [](const std::string&) { throw std::runtime_error("unused"); };
  recorder_.row("assign_window_to_section").call = [](const OpTarget&, const ArgValues&) -> OpReply {
    return fail("Unknown section_id x");
  };
  auto failed = call("ws_assign_window_to_section", R"({"pid": 1, "sectionId": "x", "cgWindowId": 7})");
  ASSERT_TRUE(failed && !failed->has_value());
  EXPECT_EQ(failed->error(), "Unknown section_id x");
  EXPECT_EQ(refocused_, 1) << "no refocus after a failed assignment";
}

// A command whose body throws, reached as a page reaches it: the call is rejected with the
// exception's text, the failure is logged, and the next command is served.
TEST_F(CommandsTest, APageCommandThatThrowsIsRejectedAndTheNextOneIsServed) {
  // handle_page_message needs a running shell, so a headless one on a simulated clock is started
  // first.
  sim::SimClock clock;
  shell::HeadlessShell shell{clock, shell::build_app_context()};
  shell.run({});
  // The arguments are dumped back to text so that they pass through the same parsing as the other
  // cases.
  const shell::CommandHook commands = [this](const shell::Caller&, const std::string& name, const json& args) {
    return call(name, args.dump());
  };
  auto send = [&](const json& message) {
    return shell::handle_page_message(shell, commands, nullptr, {"overlay-0", "korvanta://localhost/index.html"},
                                      message.dump());
  };
  recorder_.row("switch_layer").call = [](const OpTarget&, const ArgValues&) -> OpReply {
    // The exception's text must appear unchanged both in the reply error and in the logged failure
    // line.
    throw std::out_of_range("vector::_M_range_check");
  };
  testing_support::LogCapture capture;
  const json switch_layer = {{"cmd", "ws_switch_layer"}, {"args", {{"screenId", "s"}, {"layerIndex", 1}}}};
  EXPECT_EQ(send(switch_layer).error(), "Command ws_switch_layer failed: vector::_M_range_check");
  EXPECT_NE(capture.take().find("command failed with an exception command=ws_switch_layer "
                                "error=vector::_M_range_check"),
            std::string::npos);
  // A later command through the same shell still succeeds, so the exception did not stop command
  // handling.
  EXPECT_EQ(send({{"cmd", "ws_parity_tools"}}).value(), json(mcp::mcp_tool_names()).dump());
}

}  // namespace
}  // namespace korvanta
