#include "commands/overlay_commands.h"

#include <gtest/gtest.h>

#include "core/workspace_snapshot.h"
#include "startup/first_run.h"
#include "shell/app_context.h"
#include "shell/headless_shell.h"
#include "support/desktop_test.h"
#include "support/log_capture.h"
#include "support/page_commands.h"

namespace korvanta {
namespace {

using nlohmann::json;
using Events = std::vector<std::pair<std::string, std::string>>;

// A headless shell with the configured windows on two displays, the overlay trigger, the overlay
// windows and an event tap whose thread never runs.
class OverlayCommands : public testing_support::DesktopTest, public testing_support::PageCommands {
 protected:
  OverlayCommands() {
    desktop.set_screens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, ""}, {{1920, 0, 1280, 1080}, {1920, 0, 1280, 1080}, ""}});
    shell.run({});
    shell.requests.clear();
  }

  // A command as the page of window `caller` calls it.
  Result<std::string> call(std::string_view name, const json& args = json::object(), const std::string& caller = "") {
    return testing_support::call_command(name, args,
                                         {state, operations, seams, spaces, &shell, &trigger, &tap, &overlay, caller});
  }
  void make_pending(const json& value) { trigger.pending.lock()->pending = OverlayTriggerState::Pending{1, value}; }

  CommandSeams seams;
  shell::HeadlessShell shell{desktop.clock, shell::build_app_context()};
  OverlayTriggerState trigger;
  Workers workers;
  EventTap tap{trigger, workers};
  DockState dock;
  OverlayChrome overlay{shell, state, dock, trigger, &spaces};
};

TEST_F(OverlayCommands, TheTriggerHandShake) {
  EXPECT_EQ(call("take_pending_overlay_trigger"), "null");
  EXPECT_EQ(call("ack_overlay_listeners_ready"), "null");
  EXPECT_TRUE(trigger.overlay_listeners_ready);
  EXPECT_TRUE(shell.events.empty()) << "nothing pending, nothing sent";

  // The ack sends the pending trigger again and leaves it pending.
  make_pending(focus_trigger(true));
  EXPECT_EQ(call("ack_overlay_listeners_ready"), "null");
  EXPECT_EQ(shell.events, (Events{{"trigger_overlay", R"({"delivery":1,"mode":"focus","reverse":true})"}}));
  EXPECT_EQ(call("take_pending_overlay_trigger"), R"({"delivery":1,"mode":"focus","reverse":true})");
  EXPECT_EQ(call("take_pending_overlay_trigger"), "null");

  make_pending(edit_layout_trigger());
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
  EXPECT_FALSE(call("set_overlay_ui_active").has_value());
  EXPECT_FALSE(call("set_overlay_ui_active", {{"active", false}, {"heard", "3"}}).has_value());

  int refocused = 0;
  seams.refocus_overlay = [&] {
    ++refocused;
    return Status{};
  };
  EXPECT_EQ(call("refocus_overlay"), "null");
  EXPECT_EQ(refocused, 1);

  EXPECT_EQ(call("report_overlay_mode", {{"mode", "any text at all"}}), "null");
  EXPECT_EQ(state.overlay_mode.get(), "any text at all");
  EXPECT_FALSE(call("report_overlay_mode", {{"mode", 3}}).has_value());
  EXPECT_EQ(state.overlay_mode.get(), "any text at all");
}

TEST_F(OverlayCommands, ShowIsolateAndHideTheOverlay) {
  auto visible = [&](const char* label) { return shell.window(label).value_or(shell::HeadlessWindow{}).visible; };
  ASSERT_EQ(call("show_overlay"), "null");
  EXPECT_TRUE(visible("overlay-0") && visible("overlay-1"));
  EXPECT_TRUE(shell.window("overlay-0")->click_through);
  EXPECT_TRUE(dock.dock_hidden);

  ASSERT_EQ(call("isolate_overlay_screen", {{"displayIndex", 1}, {"interactive", true}}), "null");
  EXPECT_FALSE(visible("overlay-0"));
  EXPECT_TRUE(visible("overlay-1"));
  EXPECT_FALSE(shell.window("overlay-1")->click_through);
  EXPECT_FALSE(call("isolate_overlay_screen", {{"displayIndex", -1}}).has_value());

  state.focus_snapshot.set(FocusSnapshot{701, 0, {}});
  state.overlay_mode.set("FOCUS");
  ASSERT_EQ(call("hide_overlay"), "null");
  EXPECT_FALSE(visible("overlay-0") || visible("overlay-1"));
  EXPECT_FALSE(dock.dock_hidden);
  EXPECT_FALSE(trigger.overlay_visible);
  EXPECT_FALSE(state.focus_snapshot.get().has_value());
  EXPECT_EQ(state.overlay_mode.get(), "IDLE");

  state.focus_snapshot.set(FocusSnapshot{701, 0, {}});
  ASSERT_EQ(call("show_overlay_interactive"), "null");
  EXPECT_FALSE(shell.window("overlay-0")->click_through);
  EXPECT_FALSE(state.focus_snapshot.get().has_value());

  shell.failures["show overlay-0"] = "cannot show";
  EXPECT_EQ(call("show_overlay").error(), "cannot show");
}

// What an overlay page's window draws, as the page says it: a window that still shows the screen
// picking of another desktop is held back until its page says it draws what fits. Only an overlay
// page speaks for its window, and what it says is checked.
TEST_F(OverlayCommands, APageSaysWhatItsWindowDraws) {
  auto visible = [&](const char* label) { return shell.window(label).value_or(shell::HeadlessWindow{}).visible; };
  trigger.pending.lock()->open = OverlayTriggerState::Pending{4, {{"mode", "focus"}, {"snapshot_digest", "now"}}};
  ASSERT_EQ(call("report_overlay_drawn", {{"ready", "before"}}, "overlay-1"), "null");
  ASSERT_EQ(call("show_overlay"), "null");
  EXPECT_TRUE(visible("overlay-0"));
  EXPECT_FALSE(visible("overlay-1"));

  EXPECT_EQ(call("report_overlay_drawn", json::object(), "settings"), "null");
  EXPECT_FALSE(visible("overlay-1"));
  EXPECT_FALSE(call("report_overlay_drawn", {{"ready", std::string(65, 'a')}}, "overlay-1").has_value());
  EXPECT_FALSE(call("report_overlay_drawn", {{"opening", -4}}, "overlay-1").has_value());
  EXPECT_FALSE(visible("overlay-1"));
  ASSERT_EQ(call("report_overlay_drawn", {{"opening", 4}}, "overlay-1"), "null");
  EXPECT_TRUE(visible("overlay-1"));
}

// Calls an overlay page made before Escape that reach the core after it: they belong to the
// dismissed activation and change nothing. The settings window still opens the overlay from hidden,
// and the overlay pages' calls count again once it is open.
TEST_F(OverlayCommands, AnOverlayPagesCallsLateForADismissalChangeNothing) {
  auto visible = [&](const char* label) { return shell.window(label).value_or(shell::HeadlessWindow{}).visible; };
  trigger.overlay_visible = true;  // as the tap sets it when it takes Cmd+Tab
  ASSERT_EQ(call("show_overlay", json::object(), "overlay-0"), "null");
  ASSERT_TRUE(visible("overlay-0") && trigger.overlay_visible);
  overlay.hide_overlay_windows();

  const std::pair<const char*, json> late[] = {
      {"show_overlay", json::object()},
      {"show_overlay_interactive", json::object()},
      {"isolate_overlay_screen", {{"displayIndex", 0}, {"interactive", true}}},
      {"set_overlay_ui_active", {{"active", true}}},
      {"report_overlay_mode", {{"mode", "SELECT_SCREEN"}}},
  };
  for (const auto& [name, args] : late) EXPECT_EQ(call(name, args, "overlay-1"), "null") << name;
  EXPECT_FALSE(visible("overlay-0") || visible("overlay-1"));
  EXPECT_FALSE(trigger.overlay_visible || trigger.overlay_ui_active);
  EXPECT_EQ(state.overlay_mode.get(), "IDLE");
  EXPECT_FALSE(dock.dock_hidden);

  ASSERT_EQ(call("show_overlay_interactive", json::object(), "settings"), "null");
  EXPECT_TRUE(visible("overlay-0") && trigger.overlay_visible);
  EXPECT_EQ(call("report_overlay_mode", {{"mode", "EDIT_LAYOUT"}}, "overlay-0"), "null");
  EXPECT_EQ(state.overlay_mode.get(), "EDIT_LAYOUT");
}

// A page's hide names the opening its put-away belongs to. A layer's restore gives the keys back
// after its pause and hides only then; a Cmd+Tab in between opens the overlay anew, and the hide of
// the opening before, late, must not end it, whether the new opening's trigger is stored or its
// delivery is still on its way. A hide of the opening that stands, and one that names none (the
// tray's, the settings page's), hide the overlay as ever; a number from a page that is no overlay
// page is not read.
TEST_F(OverlayCommands, AHideNamesTheOpeningItPutsAway) {
  struct Row {
    const char* name;
    std::optional<std::uint64_t> open;  // the open trigger's number; none: a Cmd+Tab's delivery still on its way
    json args;
    std::string caller;
    bool hides;
  };
  const Row rows[] = {
      {"an older opening than the open one", 5, {{"opening", 4}}, "overlay-1", false},
      {"an older opening than the one on its way", std::nullopt, {{"opening", 4}}, "overlay-1", false},
      {"the open one", 5, {{"opening", 5}}, "overlay-1", true},
      {"no opening", 5, json::object(), "overlay-1", true},
      {"an older opening, from the settings page", 5, {{"opening", 4}}, "settings", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(call("show_overlay"), "null");
    if (row.open) {
      trigger.pending.lock()->open = OverlayTriggerState::Pending{*row.open, focus_trigger(false)};
    } else {
      reset_overlay_trigger(trigger);  // as the tap does for a Cmd+Tab while the overlay is visible
      (void)begin_show(trigger, false);
      trigger.overlay_visible = true;
    }
    ASSERT_EQ(call("hide_overlay", row.args, row.caller), "null");
    shell.pump();
    EXPECT_EQ(trigger.overlay_visible.load(), !row.hides);
    // A late hide leaves the windows up for the newer opening (the tap's reset leaves them too).
    EXPECT_EQ(shell.window("overlay-0")->visible, !row.hides);
  }
  EXPECT_FALSE(call("hide_overlay", {{"opening", "4"}}, "overlay-0").has_value());
  EXPECT_FALSE(call("hide_overlay", {{"opening", -1}}, "overlay-0").has_value());
}

// Overlay pages report from their own processes, so one page's older change can reach the core
// after another's newer one: a stamped report older than the newest one taken changes nothing.
TEST_F(OverlayCommands, StampedModeReportsKeepTheNewest) {
  trigger.overlay_visible = true;
  auto report = [&](const char* mode, int input, int local, int seq, const char* page) {
    return call("report_overlay_mode", {{"mode", mode}, {"stamp", {{"input", input}, {"local", local}, {"seq", seq}}}}, page);
  };
  ASSERT_EQ(report("SELECT_SCREEN", 2, 0, 1, "overlay-0"), "null");
  ASSERT_EQ(report("EDIT_LAYOUT", 3, 0, 2, "overlay-0"), "null");
  ASSERT_EQ(report("SELECT_SCREEN", 2, 0, 5, "overlay-1"), "null");  // built before it heard of input 3
  EXPECT_EQ(state.overlay_mode.get(), "EDIT_LAYOUT");
  ASSERT_EQ(report("EDIT_LAYOUT", 3, 0, 2, "overlay-1"), "null");  // the same step in step: the later label wins
  ASSERT_EQ(report("SELECT_APP", 3, 1, 3, "overlay-0"), "null");
  EXPECT_EQ(state.overlay_mode.get(), "SELECT_APP");
  EXPECT_FALSE(report("IDLE", -1, 0, 0, "overlay-0").has_value());
  EXPECT_FALSE(call("report_overlay_mode", {{"mode", "IDLE"}, {"stamp", "new"}}, "overlay-0").has_value());
  EXPECT_EQ(state.overlay_mode.get(), "SELECT_APP");
}

TEST_F(OverlayCommands, SettingsWindowAndTheTapAfterHidingIt) {
  ASSERT_EQ(call("show_settings"), "null");
  EXPECT_TRUE(shell.window("settings")->visible);
  EXPECT_EQ(desktop.own_app.policy(), os::ActivationPolicy::regular);

  // No tap runs here: it is kicked, waited for, then rebuilt once, and the answer is null all the same.
  testing_support::LogCapture log;
  ASSERT_EQ(call("hide_settings"), "null");
  EXPECT_FALSE(shell.window("settings")->visible);
  EXPECT_EQ(desktop.own_app.policy(), os::ActivationPolicy::accessory);
  const std::string lines = log.take();
  EXPECT_NE(lines.find("event tap status (kick)"), std::string::npos);
  // Not stable within 5 s: restarted exactly once, and its rebuild waited for.
  const std::size_t restart = lines.find("event tap restart requested");
  ASSERT_NE(restart, std::string::npos) << lines;
  EXPECT_EQ(lines.find("event tap restart requested", restart + 1), std::string::npos) << lines;
  EXPECT_NE(lines.find("event tap not rebuilt within budget"), std::string::npos) << lines;

  shell.close("settings");
  shell.pump();
  desktop.own_app.clear_journal();
  EXPECT_EQ(call("hide_settings").error(), "settings window missing");
  EXPECT_TRUE(desktop.own_app.journal().empty()) << "the policy is left alone";
  EXPECT_EQ(call("show_settings").error(), "settings window missing");
}

// The layout editor's trigger names the desktop it opens on, as a delivered trigger does, so that a
// page holding that desktop's snapshot draws from it at once instead of waiting for a fresh one.
TEST_F(OverlayCommands, CoachTipReplayAndTheFirstRunArm) {
  const std::string digest = overlay_snapshot_digest(state, spaces);
  auto editor_trigger = [&](int delivery) {
    return json{{"delivery", delivery}, {"mode", "edit_layout"}, {"snapshot_digest", digest}}.dump();
  };
  ASSERT_TRUE(update_prefs([](Prefs& prefs) { prefs.coach_seen = {"layers"}; }));
  ASSERT_EQ(call("replay_coach_tips"), "null");
  EXPECT_TRUE(load_prefs().coach_seen.empty());
  EXPECT_EQ(shell.events, (Events{{"replay_coach_tips", "null"}, {"trigger_overlay", editor_trigger(1)}}));
  EXPECT_TRUE(shell.window("overlay-0")->visible);
  EXPECT_FALSE(shell.window("overlay-0")->click_through);

  // The settings page opens the layout editor the same way, without the replay.
  shell.events.clear();
  ASSERT_EQ(call("open_layout_editor", json::object(), "settings"), "null");
  EXPECT_EQ(shell.events, (Events{{"trigger_overlay", editor_trigger(2)}}));

  shell.events.clear();
  shell.failures["show overlay-0"] = "cannot show";
  EXPECT_EQ(call("replay_coach_tips").error(), "cannot show");
  EXPECT_EQ(call("open_layout_editor").error(), "cannot show");
  EXPECT_EQ(shell.events, (Events{{"replay_coach_tips", "null"}}));

  // No tap thread runs here, so the tap never becomes stable: the arm gives up disarmed.
  EXPECT_EQ(call("arm_overlay_for_cmd_tab").error(), kArmNotReady);
  EXPECT_FALSE(tap.state.cmd_tab_armed);
  EXPECT_FALSE(load_prefs().onboarding_completed);
}

}  // namespace
}  // namespace korvanta
