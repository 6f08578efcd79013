/*
 * Runs the workspace page commands through `call_command` on a fixture desktop and checks their
 * replies, error texts, window frames and the order of the overlay and focus seam calls against
 * the workspace lock. The fixture joins the operations desktop's workspace with the page commands,
 * and records each seam call together with whether a write lock could be taken at that moment. A
 * cross-check then runs every MCP tool through two doors on fresh desktops: the page command, with
 * a `ws_` prefix and camelCase keys, and the tool itself. For each case it compares the reply, the
 * live workspace and the saved file, with UUIDs masked.
 */
#include "commands/ws_commands.h"

#include <gtest/gtest.h>

#include <regex>

#include "mcp/tools.h"
#include "state/workspace_file.h"
#include "util/json_text.h"
#include "support/ops_desktop.h"
#include "support/page_commands.h"
#include "workspace_ops/preset_ops.h"

namespace korvanta {
namespace {

using nlohmann::json;

// The workspace of the operations fixture behind AppState, the page's commands over the live
// operations, and the overlay and focus seams recorded.
class WsCommands : public testing_support::OpsDesktop, public testing_support::PageCommands {
 protected:
  // OpsDesktop is listed first among the bases, so it is built first and its workspace already
  // exists when PageCommands receives it.
  WsCommands() : PageCommands(workspace) {}

  Result<std::string> call(std::string_view name, const json& args) {
    return testing_support::call_command(name, args, {state, operations, seams, spaces});
  }

  int refocused = 0;
  std::vector<std::string> events;  // seam calls and whether the workspace lock was free then
  // Each seam appends one line to `events`, so a test can see both how often a seam ran and
  // whether it ran after the command let go of the workspace lock.
  CommandSeams seams{
      .refocus_overlay =
          [this] {
            ++refocused;
            events.push_back(lock_free() ? "refocus, unlocked" : "refocus, locked");
            return Status{};
          },
      .restore_focus_snapshot =
          [this](const FocusSnapshot&) { events.push_back(lock_free() ? "restore, unlocked" : "restore, locked"); },
  };

  // The write guard is a temporary that is destroyed at the end of the expression, so probing the
  // lock never keeps it held.
  bool lock_free() { return state.workspace->try_write().owns_lock(); }
  bool snapshot_stored() { return state.focus_snapshot.get().has_value(); }
  // The default path has one element, which makes the snapshot restorable; a test passes an empty
  // path to show that such a snapshot is left alone.
  void store_snapshot(std::int32_t pid, std::vector<FocusNode> path = {{"AXTextArea", "", "", 0}}) {
    state.focus_snapshot.set(FocusSnapshot{pid, 0, std::move(path)});
  }
};

TEST_F(WsCommands, RaiseLayerWindowsRestoresTheFocusSnapshotOnceAfterReleasingTheLock) {
  // No snapshot: only the raise.
  auto raised = call("ws_raise_layer_windows", {{"screenId", "main"}, {"layerIndex", 0}});
  ASSERT_TRUE(raised.has_value()) << raised.error();
  const json reply = json::parse(*raised);
  EXPECT_EQ(reply["raised"], 2);
  EXPECT_EQ(reply["raise_log"].size(), 2u);
  // Keys come out in byte order: "raise_log" sorts before "raised" because '_' (0x5F) is below 'd'
  // (0x64), and "ok" sorts before both.
  EXPECT_TRUE(raised->starts_with(R"({"ok":true,"raise_log":[)")) << *raised;
  // No snapshot is stored, so neither seam runs and only the raise happens.
  EXPECT_TRUE(events.empty());

  // A snapshot of a process that is not raised, or one without an element path, stays stored.
  for (auto [pid, path] : {std::pair{999, std::vector<FocusNode>{{"AXTextArea", "", "", 0}}}, std::pair{701, std::vector<FocusNode>{}}}) {
    // Pid 999 is not among the raised processes, and pid 701 is stored with an empty path; neither
    // snapshot is restored, and both stay stored.
    store_snapshot(pid, path);
    ASSERT_TRUE(call("ws_raise_layer_windows", {{"screenId", "main"}, {"layerIndex", 0}}).has_value());
    EXPECT_TRUE(events.empty()) << pid;
    EXPECT_TRUE(snapshot_stored()) << pid;
  }

  // One of the raised processes: restored once, then cleared.
  store_snapshot(701);
  ASSERT_TRUE(call("ws_raise_layer_windows", {{"screenId", "main"}, {"layerIndex", 0}}).has_value());
  // The restore runs once the lock is free and clears the snapshot, so the second raise below adds
  // no event.
  EXPECT_EQ(events, std::vector<std::string>{"restore, unlocked"});
  EXPECT_FALSE(snapshot_stored());
  ASSERT_TRUE(call("ws_raise_layer_windows", {{"screenId", "main"}, {"layerIndex", 0}}).has_value());
  EXPECT_EQ(events.size(), 1u);

  // The whole reply is compared as text, which pins both the key order and the empty log of a
  // layer with no windows.
  EXPECT_EQ(call("ws_raise_layer_windows", {{"screenId", "side"}, {"layerIndex", 0}}),
            R"({"ok":true,"raise_log":[],"raised":0})");
  EXPECT_EQ(call("ws_raise_layer_windows", {{"screenId", "nope"}, {"layerIndex", 0}}).error(),
            "Unknown screen_id nope");
  // Main has layers 0 and 1 in the fixture, so index 2 is refused before anything is raised.
  EXPECT_EQ(call("ws_raise_layer_windows", {{"screenId", "main"}, {"layerIndex", 2}}).error(),
            "layer_index 2 out of range");

  // Two screens sharing an id, the later with fewer layers (a hand-edited file keeps them): the
  // layer of the screen found is raised, and its process's snapshot restored.
  state.workspace->write()->screens[1].id = "main";
  // Side keeps a single layer (the cross-check refuses to delete it as the last one), so
  // `layerIndex` 1 can only resolve on screens[0], the first screen named "main".
  store_snapshot(700);
  auto shared = call("ws_raise_layer_windows", {{"screenId", "main"}, {"layerIndex", 1}});
  ASSERT_TRUE(shared.has_value()) << shared.error();
  EXPECT_EQ(json::parse(*shared)["raise_log"], json::array({"raised pid 700 cg 44"}));
  // Two events: the restore from earlier and the one for pid 700 here.
  EXPECT_EQ(events.size(), 2u);
  EXPECT_FALSE(snapshot_stored());
}

TEST_F(WsCommands, AssignByScreenSectionFindsTheSectionByKeyThenAssigns) {
  auto assign = [&](const char* screen, int key, std::uint32_t window) {
    return call("ws_assign_by_screen_section",
                {{"screenId", screen}, {"sectionKey", key}, {"pid", 700}, {"cgWindowId", window}});
  };
  // A `cgWindowId` of 0 counts as missing and is refused before the screen is looked up.
  EXPECT_EQ(assign("main", 2, 0).error(), "cg_window_id required to assign a window");
  EXPECT_EQ(assign("nope", 2, 42).error(), "Unknown screen nope");
  EXPECT_EQ(assign("main", 7, 42).error(), "No section with key 7");
  // An active layer of 3 on a screen with fewer layers is refused as "No active layer" rather than
  // as an out-of-range index.
  state.workspace->write()->screens[1].active_layer = 3;
  EXPECT_EQ(assign("side", 1, 42).error(), "No active layer");
  // None of the refusals above reached the refocus seam.
  EXPECT_EQ(refocused, 0);

  auto assigned = assign("main", 2, 42);
  ASSERT_TRUE(assigned.has_value()) << assigned.error();
  EXPECT_EQ(json::parse(*assigned)["section_id"], "right");
  // Key 2 selects section "right", the right half of a 1920×1080 screen: x 960 and width 960.
  EXPECT_EQ(frame_of(700, 42), (os::Rect{960, 0, 960, 1080}));
  EXPECT_EQ(events, std::vector<std::string>{"refocus, unlocked"});

  ASSERT_TRUE(call("ws_assign_by_screen_section",
                   {{"screenId", "main"}, {"sectionKey", 1}, {"pid", 700}, {"cgWindowId", 42}, {"raise", true}})
                  .has_value());
  // The count stays at one: this assignment, made with `raise` set, does not call
  // `refocus_overlay` again.
  EXPECT_EQ(refocused, 1);
}

TEST_F(WsCommands, FrontmostWindowAnswersItsKeysInByteOrder) {
  apps.set_frontmost(701);
  // Frontmost pid 701 resolves to window 43, and its keys appear in byte order: app_name,
  // bundle_id, cg_window_id, pid.
  EXPECT_EQ(call("ws_frontmost_window", json::object()),
            R"({"app_name":"Term","bundle_id":"com.example.term","cg_window_id":43,"pid":701})");
}

// Every UUID in a text replaced by one placeholder: new ids differ between two runs.
std::string without_uuids(const std::string& text) {
  // The regex is compiled once per process and matches lowercase hex in 8-4-4-4-12 groups.
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_replace(text, uuid, "<id>");
}

// One fixture desktop for one run of one operation through one door.
struct Desk : testing_support::OpsDesktop {
  // An empty TestBody makes the fixture concrete, so it can be built directly, outside a TEST_F;
  // the using-declarations expose the two protected members.
  void TestBody() override {}
  using OpsDesktop::saved;
  using OpsDesktop::workspace;
};

struct DoorResult {
  std::string reply;      // the answer, or "error: " and the text
  std::string workspace;  // the live workspace afterwards
  std::string file;       // workspace.json afterwards
};

TEST(WsCommandsCrossCheck, EachCommandAndItsToolGiveTheSameResultOnTheSameWorkspace) {
  struct Case {
    const char* operation;
    json args;  // snake_case; "$preset" stands for the id of a preset saved beforehand
    const char* error = nullptr;  // the operation's own refusal, when it refuses
  };
  const std::vector<Case> cases = {
      {"get_workspace_state", json::object()},
      {"focus_app", {{"pid", 700}}},
      {"focus_app", json::object(), "focus_app requires app_id or pid"},
      {"assign_window_to_section", {{"pid", 701}, {"section_id", "left"}, {"cg_window_id", 43}, {"raise", true}}},
      {"unassign_app", {{"pid", 701}}},
      {"switch_layer", {{"screen_id", "main"}, {"layer_index", 1}}},
      {"add_layer", {{"screen_id", "main"}, {"name", "extra"}}},
      {"rename_layer", {{"screen_id", "main"}, {"layer_index", 0}, {"name", "renamed"}}},
      {"delete_layer", {{"screen_id", "main"}, {"layer_index", 1}}},
      {"delete_layer", {{"screen_id", "side"}, {"layer_index", 0}}, "Cannot delete the last layer"},
      {"duplicate_layer", {{"screen_id", "main"}, {"layer_index", 0}, {"copy_apps", true}}},
      {"reorder_layers", {{"screen_id", "main"}, {"order", {1, 0}}}},
      {"apply_section_template", {{"screen_id", "main"}, {"layer_index", 0}, {"template_id", "quad"}}},
      {"set_section_frame", {{"section_id", "left"}, {"x", 0}, {"y", 0}, {"width", 800}, {"height", 1080}}},
      {"add_section", {{"screen_id", "side"}, {"layer_index", 0}}},
      {"split_section", {{"section_id", "left"}, {"axis", "vertical"}}},
      {"merge_sections", {{"keep_id", "left"}, {"absorb_id", "right"}}},
      {"delete_section", {{"section_id", "right"}}},
      {"rename_section", {{"section_id", "left"}, {"name", "Left"}}},
      {"set_section_shortcut", {{"section_id", "left"}, {"shortcut_key", 5}}},
      {"set_section_shortcut", {{"section_id", "left"}, {"shortcut_key", 10}}, "shortcut_key must be 1\u20139"},
      {"tile_section", {{"section_id", "left"}}},
      {"tile_section", {{"section_id", "nowhere"}}, "Unknown section_id nowhere"},
      {"tile_layer", {{"screen_id", "main"}, {"layer_index", 0}}},
      {"rehydrate_workspace", json::object()},
      {"list_presets", json::object()},
      {"save_preset", {{"name", "mine"}}},
      {"apply_preset", {{"preset_id", "$preset"}}},
      {"rename_preset", {{"preset_id", "$preset"}, {"name", "new"}}},
      {"delete_preset", {{"preset_id", "$preset"}}},
  };
  // Each distinct operation is collected here, and the last check requires their count to equal
  // the number of tools, so adding a tool without a case fails the test.
  std::set<std::string> covered;
  for (const Case& c : cases) {
    covered.insert(c.operation);
    std::vector<DoorResult> results;
    // Each door gets a fresh Desk, so the page door's writes never reach the tool door's run.
    for (bool page : {true, false}) {
      Desk desk;
      AppState state{desk.workspace};
      SpaceState spaces;
      // Saving first gives the file comparison the same baseline in both doors; the "before"
      // preset supplies the id that "$preset" is replaced with.
      ASSERT_TRUE(save_workspace(*state.workspace->write()));
      const std::string preset_id = (*save_preset(*state.workspace->read(), "before"))["preset"]["id"];
      json args = json::object();
      for (const auto& [key, value] : c.args.items()) {
        // Only the page door converts keys to camelCase; for example, "cg_window_id" becomes
        // "cgWindowId".
        args[page ? camel_case_key(key) : key] = value == "$preset" ? json(preset_id) : value;
      }
      Result<std::string> reply;
      if (page) {
        const OperationTable operations = workspace_operations(*state.intercept_cmd_tab);
        const CommandSeams seams;
        CommandContext context{state, operations, seams, spaces};
        // `value()` is taken directly on the outcome of `run_command`, so every `ws_` name must
        // resolve; the Result inside carries either the reply or the operation's refusal.
        reply = run_command("ws_" + std::string(c.operation), args, context).value();
      } else {
        auto value = mcp::mcp_call_tool(c.operation, args, state);
        // The tool's JSON is turned into the same compact text, and a failure is rewrapped with
        // its message unchanged, so the two doors compare as strings.
        reply = value ? compact_json_text(*value) : Result<std::string>(fail(value.error()));
      }
      // New ids differ between the two runs, so UUIDs are masked in the reply, the workspace and
      // the file alike.
      results.push_back({without_uuids(reply ? *reply : "error: " + reply.error()),
                         without_uuids(to_value(*state.workspace->read()).dump()),
                         without_uuids(serialize_workspace(desk.saved()).value())});
    }
    const std::string label = std::string(c.operation) + " " + c.args.dump();
    EXPECT_EQ(results[0].reply, results[1].reply) << label;
    // A case without an expected error must succeed, and a case with one must fail.
    EXPECT_EQ(results[0].reply.starts_with("error: "), c.error != nullptr) << label << ": " << results[0].reply;
    if (c.error != nullptr) {
      EXPECT_EQ(results[0].reply, "error: " + std::string(c.error)) << label;
    }
    EXPECT_EQ(results[0].workspace, results[1].workspace) << label;
    EXPECT_EQ(results[0].file, results[1].file) << label;
  }
  EXPECT_EQ(covered.size(), mcp::mcp_tool_names().size());
}

}  // namespace
}  // namespace korvanta
