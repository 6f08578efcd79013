/*
 * Checks the MCP tool layer from the published catalogue down to dispatch. The tool list must
 * match a golden file, and each schema must name the arguments its operation reads. call_tool then
 * runs against a Guarded<Workspace> whose operation table comes from RecordingOperations. Each
 * case can therefore check what reached the operation, which lock it ran under, and that a failed
 * argument read never ran it. Further cases cover lock release when an operation throws, calls cut
 * short by a stop request, and a table row with no function.
 */
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stop_token>
#include <set>
#include <stdexcept>

#include "support/recording_operations.h"
#include "support/files.h"

namespace korvanta::mcp {
namespace {

using nlohmann::json;
using testing_support::RecordingOperations;

// The dump is compared as a string, so key order, spacing and tool order must all match the golden
// file byte for byte, not just as equal JSON values.
TEST(ToolCatalogue, ListMatchesTheGoldenFileByteForByte) {
  const std::string golden = testing_support::read_whole_file(KORVANTA_SOURCE_DIR "/tests/mcp/golden/tools_list.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(mcp_tools_list().dump(), golden);
  // The count and the two end names fix the order of the name list, which the schema test below
  // relies on when it pairs names with operation rows by index.
  ASSERT_EQ(mcp_tool_names().size(), 26u);
  EXPECT_EQ(mcp_tool_names().front(), "get_workspace_state");
  EXPECT_EQ(mcp_tool_names().back(), "delete_preset");
}

TEST(ToolCatalogue, DefinitionOfANameOutsideTheTableIsEmpty) {
  // Lookup is case sensitive: this name differs from rename_preset only in its first letter. An
  // unknown name gives an empty description, an empty properties object and an empty required
  // array rather than an error.
  const ToolDefinition definition = mcp_tool_definition("Rename_preset");
  EXPECT_EQ(definition.description, "");
  EXPECT_EQ(definition.properties, json::object());
  EXPECT_EQ(definition.required, json::array());
}

// The schema an agent reads names exactly the arguments the tool reads; only switch_layer's `raise`
// is read without being announced.
TEST(ToolCatalogue, SchemasNameTheArgumentsEachToolReads) {
  std::atomic<bool> intercept{false};
  // The table must list its rows in the same order as mcp_tool_names, which the index comparison
  // below checks row by row.
  const OperationTable operations = workspace_operations(intercept);
  ASSERT_EQ(operations.size(), mcp_tool_names().size());
  for (std::size_t i = 0; i < operations.size(); ++i) {
    EXPECT_EQ(operations[i].name, mcp_tool_names()[i]);
    std::set<std::string> read;
    for (const OpParam& param : params_read(operations[i], false)) read.insert(std::string(param.stem));
    // The one allowed gap: switch_layer reads raise but its schema leaves it out, so it is dropped
    // before the two sets are compared.
    if (operations[i].name == "switch_layer") read.erase("raise");
    std::set<std::string> announced;
    const ToolDefinition definition = mcp_tool_definition(operations[i].name);
    // Only property keys are compared; the required list and each property's own schema are not
    // checked here.
    for (const auto& [key, schema] : definition.properties.items()) announced.insert(key);
    EXPECT_EQ(read, announced) << operations[i].name;
  }
}

// Each call parses its argument text as JSON and dispatches it through call_tool against the
// recorder's table, so the real argument readers run while the operations only record what they
// were given.
class ToolCallTest : public ::testing::Test {
 protected:
  Result<json> call(const std::string& name, const std::string& arguments) {
    return call_tool(name, json::parse(arguments), workspace_, recorder_.table);
  }

  Guarded<Workspace> workspace_;
  // Declared after workspace_ so the workspace is constructed before the recorder is built around
  // it; swapping the two members would hand the recorder an object not yet constructed.
  RecordingOperations recorder_{workspace_};
};

TEST_F(ToolCallTest, ArgumentReaders) {
  struct Case {
    const char* tool;
    const char* arguments;
    const char* error;   // the expected error, or
    const char* passed;  // the values the operation is given
  };
  // A few traced numbers: cg_window_id 4294967297 (2^32 + 1) reaches the operation as 1,
  // 4294967296 is refused like 0, and pid 4294967301 arrives as 5. Integers written as 1e0 or 1.0
  // are refused like 1.5. A non-boolean raise or copy_apps falls back to that tool's default.
  // reorder_layers keeps only the non-negative integers of order, and an array in place of the
  // argument object reads as if every field were missing.
  const Case cases[] = {
      {"add_layer", R"([1, 2])", "screen_id required", nullptr},
      {"add_layer", R"({"screen_id": "s", "name": null})", nullptr, R"(["s", null])"},
      {"switch_layer", R"({"screen_id": "s"})", "layer_index required", nullptr},
      {"switch_layer", R"({"screen_id": "s", "layer_index": -1})", "layer_index required", nullptr},
      {"switch_layer", R"({"screen_id": "s", "layer_index": 1.5})", "layer_index required", nullptr},
      {"switch_layer", R"({"screen_id": "s", "layer_index": "1"})", "layer_index required", nullptr},
      {"switch_layer", R"({"screen_id": "s", "layer_index": 1e0})", "layer_index required", nullptr},
      {"switch_layer", R"({"screen_id": "s", "layer_index": 1.0})", "layer_index required", nullptr},
      {"switch_layer", R"({"screen_id": "s", "layer_index": 1})", nullptr, R"(["s", 1, true])"},
      {"switch_layer", R"({"screen_id": "s", "layer_index": 1, "raise": false})", nullptr, R"(["s", 1, false])"},
      {"switch_layer", R"({"screen_id": "s", "layer_index": 1, "raise": "false"})", nullptr, R"(["s", 1, true])"},
      {"switch_layer", R"({"screen_id": 5, "layer_index": 1})", "screen_id required", nullptr},
      {"assign_window_to_section", R"({})", "pid required", nullptr},
      {"assign_window_to_section", R"({"pid": 1.5, "section_id": "x", "cg_window_id": 7})", "pid required", nullptr},
      {"assign_window_to_section", R"({"pid": 9223372036854775808, "section_id": "x", "cg_window_id": 7})",
       "pid required", nullptr},
      {"assign_window_to_section", R"({"pid": 1})", "section_id required", nullptr},
      {"assign_window_to_section", R"({"pid": 1, "section_id": "x", "cg_window_id": 0})",
       "cg_window_id required to assign a window", nullptr},
      {"assign_window_to_section", R"({"pid": 1, "section_id": "x", "cg_window_id": 4294967296})",
       "cg_window_id required to assign a window", nullptr},
      {"assign_window_to_section", R"({"pid": 1, "section_id": "x", "cg_window_id": -5})",
       "cg_window_id required to assign a window", nullptr},
      {"assign_window_to_section", R"({"pid": 1, "section_id": "x", "cg_window_id": 4294967297})", nullptr,
       R"([1, "x", 1, false])"},
      {"assign_window_to_section", R"({"pid": 4294967301, "section_id": "x", "cg_window_id": 7, "raise": 1})",
       nullptr, R"([5, "x", 7, false])"},
      {"assign_window_to_section", R"({"pid": -1, "section_id": "x", "cg_window_id": 7, "raise": true})", nullptr,
       R"([-1, "x", 7, true])"},
      {"set_section_shortcut", R"({"section_id": "x", "shortcut_key": 257})", "shortcut_key must be 1\u20139", nullptr},
      {"set_section_shortcut", R"({"section_id": "x", "shortcut_key": "3"})", "shortcut_key required", nullptr},
      {"set_section_shortcut", R"({"section_id": "x", "shortcut_key": 255})", nullptr, R"(["x", 255])"},
      {"set_section_shortcut", R"({"section_id": "x", "shortcut_key": 9})", nullptr, R"(["x", 9])"},
      {"set_section_frame", R"({"section_id": "x", "x": "10", "y": 0, "width": 100, "height": 100})", "x required",
       nullptr},
      {"set_section_frame", R"({"section_id": "x", "x": 10, "y": 0.5, "width": 100, "height": 100})", nullptr,
       R"(["x", 10.0, 0.5, 100.0, 100.0])"},
      {"set_section_frame", R"({"section_id": "x", "x": 10, "y": 0, "width": 100})", "height required", nullptr},
      {"reorder_layers", R"({"screen_id": "s"})", "order required", nullptr},
      {"reorder_layers", R"({"screen_id": "s", "order": [1, "a", 0, -2, 1.5, null]})", nullptr, R"(["s", [1, 0]])"},
      {"duplicate_layer", R"({"screen_id": "s", "layer_index": 0, "copy_apps": "true"})", nullptr,
       R"(["s", 0, false])"},
      {"focus_app", R"({"pid": 1.5})", nullptr, R"([null, null])"},
      {"focus_app", R"([1])", nullptr, R"([null, null])"},
      {"unassign_app", R"({"app_id": "a", "pid": 42})", nullptr, R"(["a", 42])"},
      {"list_presets", R"({"ignored": true})", nullptr, R"([])"},
      {"rename_preset", R"({"preset_id": "p"})", "name required", nullptr},
      {"List_presets", R"({})", "Unknown tool: List_presets", nullptr},
      {"", R"({})", "Unknown tool: ", nullptr},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.tool) + " " + c.arguments;
    // The recorder keeps every call made across the loop, so the count is taken first and each
    // case checks only the calls it caused.
    const auto before = recorder_.calls().size();
    auto result = call(c.tool, c.arguments);
    if (c.error != nullptr) {
      ASSERT_FALSE(result.has_value()) << label;
      EXPECT_EQ(result.error(), c.error) << label;
      // An argument error must be reported before any operation is reached, so the recorder's
      // count stays where it was.
      EXPECT_EQ(recorder_.calls().size(), before) << label << ": the operation must not run";
      continue;
    }
    ASSERT_TRUE(result.has_value()) << label << ": " << result.error();
    // The recorder answers each call with an object naming the tool, and call_tool is expected to
    // return that reply as its result.
    EXPECT_EQ(*result, json({{"op", c.tool}})) << label;
    ASSERT_EQ(recorder_.calls().size(), before + 1) << label;
    // passed lists the values in the order the operation takes them, with null for an optional
    // argument that was absent or unreadable.
    EXPECT_EQ(recorder_.calls().back().args, json::parse(c.passed)) << label;
  }
}

// Arguments that satisfy every tool's readers.
const char* kEveryArgument = R"({"screen_id": "s", "section_id": "x", "layer_index": 0, "name": "n",
  "template_id": "quad", "x": 0, "y": 0, "width": 100, "height": 100, "axis": "vertical", "keep_id": "a",
  "absorb_id": "b", "shortcut_key": 2, "preset_id": "p", "order": [0], "pid": 1, "cg_window_id": 7})";

TEST_F(ToolCallTest, EachToolTakesItsLock) {
  // Each tool's expected lock. list_presets, rename_preset and delete_preset run with none.
  // save_preset and both tile tools need only the read lock.
  const std::map<std::string, std::string> expected = {
      {"get_workspace_state", "read"}, {"focus_app", "write"},       {"assign_window_to_section", "write"},
      {"unassign_app", "write"},       {"switch_layer", "write"},    {"add_layer", "write"},
      {"rename_layer", "write"},       {"delete_layer", "write"},    {"duplicate_layer", "write"},
      {"reorder_layers", "write"},     {"apply_section_template", "write"}, {"set_section_frame", "write"},
      {"add_section", "write"},        {"split_section", "write"},   {"merge_sections", "write"},
      {"delete_section", "write"},     {"rename_section", "write"},  {"set_section_shortcut", "write"},
      {"tile_section", "read"},        {"tile_layer", "read"},       {"rehydrate_workspace", "write"},
      {"list_presets", "none"},        {"save_preset", "read"},      {"apply_preset", "write"},
      {"rename_preset", "none"},       {"delete_preset", "none"},
  };
  // Equal sizes plus the at() lookup below mean every tool must appear in the map; a tool missing
  // from it would make at() throw instead of passing.
  ASSERT_EQ(expected.size(), mcp_tool_names().size());
  for (std::string_view name : mcp_tool_names()) {
    // One argument object serves every tool because readers ignore keys they do not use, as the
    // list_presets case in the readers test shows.
    auto result = call(std::string(name), kEveryArgument);
    ASSERT_TRUE(result.has_value()) << name << ": " << result.error();
    const auto calls = recorder_.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, name);
    // lock records what the recorder saw held while the operation ran.
    EXPECT_EQ(calls.back().lock, expected.at(std::string(name))) << name;
  }
}

TEST_F(ToolCallTest, AnOperationThatThrowsReleasesTheLock) {
  // Every operation now throws; call_tool is expected to let the exception through rather than
  // turn it into an error result.
  recorder_.on_call = [](const std::string&) { throw std::runtime_error("boom"); };
  EXPECT_THROW(call("rehydrate_workspace", "{}"), std::runtime_error);
  // One write-locked and one read-locked tool are tried, so both lock paths must release on the
  // way out.
  EXPECT_THROW(call("tile_layer", R"({"screen_id": "s", "layer_index": 0})"), std::runtime_error);
  // try_write only succeeds if neither throwing call left a reader or a writer holding the lock.
  EXPECT_TRUE(workspace_.try_write().owns_lock());
}

// The program stops while calls wait behind a writer that still holds the lock: they stop waiting
// and answer that the program is stopping, and none of their operations runs. From then on no call
// begins, whatever lock it needs.
TEST_F(ToolCallTest, CallsWaitingForTheLockEndWhenTheProgramStops) {
  std::stop_source stopping;
  // Every row gets the same stop token, which is what lets a call blocked on the lock notice the
  // stop.
  for (Operation& operation : recorder_.table) operation.stopping = stopping.get_token();
  std::vector<std::future<Result<json>>> waiting;
  {
    // The test thread keeps the write lock for this whole block, so neither waiting call can get
    // its read or write lock; they can only end through the stop.
    auto held = workspace_.write();
    for (const char* name : {"rehydrate_workspace", "get_workspace_state"}) {
      // std::launch::async puts each call on its own thread, so it really blocks on the lock
      // instead of running deferred inside get().
      waiting.push_back(std::async(std::launch::async, [this, name] { return call(name, "{}"); }));
    }
    // Requested while the lock is still held, so the answers below must come from the stop, not
    // from the lock being freed.
    stopping.request_stop();
    for (auto& call : waiting) {
      const Result<json> answer = call.get();
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), kProgramStopping);
    }
  }
  // Once stopped, even list_presets, which takes no lock, is refused before its operation runs.
  for (const char* name : {"rehydrate_workspace", "get_workspace_state", "list_presets"}) {
    auto answer = call(name, "{}");
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), kProgramStopping) << name;
  }
  EXPECT_TRUE(recorder_.calls().empty());
}

TEST_F(ToolCallTest, AnOperationMissingFromTheTableIsAnError) {
  // A row with no call function is answered with an error naming the tool, without anything being
  // invoked.
  recorder_.row("tile_section").call = nullptr;
  auto result = call("tile_section", R"({"section_id": "x"})");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "tile_section is not available in this build");
}

}  // namespace
}  // namespace korvanta::mcp
