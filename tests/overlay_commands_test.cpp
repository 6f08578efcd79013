/*
 * Runs the overlay commands by name through run_command, with a CommandContext built from the
 * fixture's app state, operation table, seams, trigger state and a headless shell that records
 * each event it emits. The cases cover the hand-shake for a pending overlay trigger, plus the
 * ui-active, refocus and mode-report commands.
 */
#include "overlay_commands.h"

#include <gtest/gtest.h>

#include "shell/headless_shell.h"
#include "support/desktop_test.h"

namespace korvanta {
namespace {

using nlohmann::json;
using Events = std::vector<std::pair<std::string, std::string>>;

class OverlayCommands : public testing_support::DesktopTest {
 protected:
  Result<std::string> call(std::string_view name, const json& args = json::object()) {
    CommandContext context{state, operations, seams, &shell, &trigger, nullptr};
    auto reply = run_command(name, args, context);
    // run_command gives no reply for a name it does not know, and that becomes a failure naming
    // the command.
    if (!reply) return fail("no command " + std::string(name));
    return *reply;
  }
  // Written while holding the pending lock, with 1 as the first member of Pending.
  void make_pending(const json& value) { trigger.pending.lock()->pending = OverlayTriggerState::Pending{1, value}; }

  AppState state{Workspace{}};
  // Built from the intercept flag inside state, so state must be declared before this member, as
  // it is.
  const OperationTable operations = workspace_operations(*state.intercept_cmd_tab);
  CommandSeams seams;
  shell::HeadlessShell shell{desktop.clock};
  OverlayTriggerState trigger;
};

TEST_F(OverlayCommands, TheTriggerHandShake) {
  EXPECT_EQ(call("take_pending_overlay_trigger"), "null");
  EXPECT_EQ(call("ack_overlay_listeners_ready"), "null");
  EXPECT_TRUE(trigger.overlay_listeners_ready);
  EXPECT_TRUE(shell.events.empty()) << "nothing pending, nothing sent";

  // The ack sends the pending trigger again and leaves it pending.
  make_pending(focus_trigger(true));
  // With a trigger pending, the ack sends it again as a trigger_overlay event but does not clear
  // it; only take or consume does that.
  EXPECT_EQ(call("ack_overlay_listeners_ready"), "null");
  EXPECT_EQ(shell.events, (Events{{"trigger_overlay", R"({"mode":"focus","reverse":true})"}}));
  EXPECT_EQ(call("take_pending_overlay_trigger"), R"({"mode":"focus","reverse":true})");
  // take hands the trigger out once and clears it, so the second take finds nothing.
  EXPECT_EQ(call("take_pending_overlay_trigger"), "null");

  make_pending(edit_layout_trigger());
  // consume clears the pending trigger without returning it.
  EXPECT_EQ(call("consume_overlay_trigger"), "null");
  EXPECT_EQ(call("take_pending_overlay_trigger"), "null");
}

TEST_F(OverlayCommands, UiActiveRefocusAndTheReportedMode) {
  EXPECT_EQ(call("set_overlay_ui_active", {{"active", true}}), "null");
  EXPECT_TRUE(trigger.overlay_ui_active);
  EXPECT_TRUE(trigger.overlay_visible);
  EXPECT_EQ(call("set_overlay_ui_active", {{"active", false}}), "null");
  EXPECT_FALSE(trigger.overlay_ui_active);
  EXPECT_TRUE(trigger.overlay_visible) << "turning keys off does not hide the overlay";
  // Without the active argument the command fails.
  EXPECT_FALSE(call("set_overlay_ui_active").has_value());

  int refocused = 0;
  seams.refocus_overlay = [&] {
    ++refocused;
    return Status{};
  };
  EXPECT_EQ(call("refocus_overlay"), "null");
  EXPECT_EQ(refocused, 1);

  EXPECT_EQ(call("report_overlay_mode", {{"mode", "any text at all"}}), "null");
  EXPECT_EQ(state.overlay_mode.get(), "any text at all");
  // A non-string mode is refused and leaves the stored mode unchanged.
  EXPECT_FALSE(call("report_overlay_mode", {{"mode", 3}}).has_value());
  EXPECT_EQ(state.overlay_mode.get(), "any text at all");
}

}  // namespace
}  // namespace korvanta
