#include "desktop_events/overlay/overlay_chrome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "platform/posix/system_time.h"
#include "shell/app_context.h"
#include "shell/headless_shell.h"
#include "support/desktop_test.h"
#include "support/log_capture.h"

namespace korvanta {
namespace {

using Journal = std::vector<std::string>;

// Displays side by side, top edges aligned, each as wide as given and 1080 high, no menu bar.
std::vector<os::ScreenRecord> side_by_side(std::vector<double> widths) {
  std::vector<os::ScreenRecord> screens;
  double x = 0;
  for (double width : widths) {
    screens.push_back({{x, 0, width, 1080}, {x, 0, width, 1080}, ""});
    x += width;
  }
  return screens;
}

class OverlayChromeTest : public testing_support::DesktopTest {
 protected:
  OverlayChromeTest() {
    desktop.set_screens(side_by_side({1920, 1280}));
    shell.run({});
    shell.requests.clear();
  }

  // The requests that reached the main thread since the last look.
  Journal take_requests() { return std::exchange(shell.requests, {}); }
  shell::HeadlessWindow window(const std::string& label) {
    auto found = shell.window(label);
    EXPECT_TRUE(found) << label;
    return found.value_or(shell::HeadlessWindow{});
  }
  void expect_hidden_overlay(const std::string& label) {
    shell::HeadlessWindow w = window(label);
    EXPECT_FALSE(w.visible) << label;
    EXPECT_TRUE(w.click_through) << label;
    EXPECT_TRUE(w.effects.empty()) << label;
  }
  void set_flags(bool value) {
    visible = value;
    ui_active = value;
    listeners_ready = value;
  }

  shell::HeadlessShell shell{desktop.clock, shell::build_app_context()};
  AppState state{Workspace{}};
  DockState dock;
  OverlayTriggerState trigger;
  std::atomic<bool>& visible = trigger.overlay_visible;
  std::atomic<bool>& ui_active = trigger.overlay_ui_active;
  std::atomic<bool>& listeners_ready = trigger.overlay_listeners_ready;
  OverlayChrome overlay{shell, state, dock, trigger};
};

TEST_F(OverlayChromeTest, ShowCreatesPlacesAndShowsAWindowPerDisplayAndHideHidesThemAgain) {
  testing_support::LogCapture log;
  ASSERT_TRUE(overlay.show_overlay_windows(true));
  // The keyboard first: the overlay's before any of its windows is on the screen.
  EXPECT_EQ(take_requests(), (Journal{"create overlay-0", "create overlay-1", "focus overlay-0",
                                      "set_position overlay-0", "set_size overlay-0", "set_click_through overlay-0",
                                      "set_effects overlay-0", "show overlay-0",
                                      "set_position overlay-1", "set_size overlay-1", "set_click_through overlay-1",
                                      "set_effects overlay-1", "show overlay-1"}));
  EXPECT_EQ(log.take(),
            "info korvanta_lib::commands: overlay window created label=overlay-0 name=\"Display 1\" x=0 y=0 w=1920 h=1080\n"
            "info korvanta_lib::commands: overlay window created label=overlay-1 name=\"Display 2\" x=1920 y=0 w=1280 h=1080\n");

  shell::WindowOptions expected;
  expected.label = "overlay-1";
  expected.title = "Korvanta — overlay-1";
  expected.x = 1920;
  expected.y = 0;
  expected.width = 1280;
  expected.height = 1080;
  expected.resizable = false;
  expected.visible = false;
  expected.transparent = true;
  expected.decorations = false;
  expected.always_on_top = true;
  expected.focused = false;
  expected.shadow = false;
  expected.unmanaged = true;
  EXPECT_EQ(window("overlay-1").options, expected);
  for (const auto& [label, x, width] : {std::tuple{"overlay-0", 0.0, 1920.0}, {"overlay-1", 1920.0, 1280.0}}) {
    shell::HeadlessWindow w = window(label);
    EXPECT_TRUE(w.visible) << label;
    EXPECT_TRUE(w.click_through) << label;
    EXPECT_EQ(w.effects, Journal{"fullScreenUI"}) << label;
    EXPECT_EQ(std::tuple(w.x, w.y, w.width, w.height), std::tuple(x, 0.0, width, 1080.0)) << label;
  }
  EXPECT_TRUE(window("overlay-0").focused);
  EXPECT_TRUE(visible);
  EXPECT_TRUE(ui_active);
  EXPECT_TRUE(dock.dock_hidden);
  EXPECT_EQ(desktop.own_app.journal(),
            (Journal{"activate", "activate running 2", "activate", "activate running 2", "presentation 2"}));

  // Shown again, interactive: placed and shown again; the Dock is hidden already.
  state.focus_snapshot.set(FocusSnapshot{});
  desktop.own_app.clear_journal();
  ASSERT_TRUE(overlay.show_overlay_interactive());
  EXPECT_FALSE(state.focus_snapshot.get());
  EXPECT_FALSE(window("overlay-0").click_through);
  EXPECT_FALSE(window("overlay-1").click_through);
  EXPECT_EQ(std::ranges::count(take_requests(), std::string("show overlay-1")), 1);
  EXPECT_EQ(desktop.own_app.journal(), (Journal{"activate", "activate running 2", "activate", "activate running 2"}));

  state.focus_snapshot.set(FocusSnapshot{});
  state.overlay_mode.set("EDIT_LAYOUT");
  listeners_ready = true;
  overlay.hide_overlay_windows();
  EXPECT_EQ(take_requests(), (Journal{"set_effects overlay-0", "set_click_through overlay-0", "hide overlay-0",
                                      "set_effects overlay-1", "set_click_through overlay-1", "hide overlay-1"}));
  expect_hidden_overlay("overlay-0");
  expect_hidden_overlay("overlay-1");
  EXPECT_FALSE(state.focus_snapshot.get());
  EXPECT_EQ(state.overlay_mode.get(), "IDLE");
  EXPECT_FALSE(visible || ui_active || listeners_ready);
  EXPECT_FALSE(dock.dock_hidden);
  EXPECT_EQ(desktop.own_app.presentation_options(), 0u);
  EXPECT_EQ(desktop.clock.elapsed(), std::chrono::nanoseconds(0));  // the main thread never waits
}

TEST_F(OverlayChromeTest, WindowsFollowTheDisplaysAndTheLegacyWindowIsClosed) {
  ASSERT_TRUE(shell.create_window({.label = "overlay", .visible = true}));
  ASSERT_TRUE(shell.create_window({.label = "overlay-", .visible = false}));
  overlay.hide_overlay_windows();
  EXPECT_FALSE(window("overlay").visible);  // hidden while it still exists

  desktop.set_screens(side_by_side({1920, 1280, 1000}));
  ASSERT_TRUE(overlay.show_overlay_windows(true));
  shell.pump();  // closes are always posted
  EXPECT_EQ(shell.window_labels(), (Journal{"overlay-0", "overlay-1", "overlay-2", "settings"}));
  EXPECT_TRUE(window("overlay-2").visible);  // created and shown in the same call

  desktop.set_screens(side_by_side({2560}));
  ASSERT_TRUE(overlay.show_overlay_windows(true));
  shell.pump();
  EXPECT_EQ(shell.window_labels(), (Journal{"overlay-0", "settings"}));
  EXPECT_EQ(window("overlay-0").width, 2560);

  // An empty display list closes every overlay window and creates none.
  ASSERT_TRUE(overlay.prepare_overlay_windows({}));
  shell.pump();
  EXPECT_EQ(shell.window_labels(), Journal{"settings"});
}

TEST_F(OverlayChromeTest, ANewWindowIsAtLeast64PointsButEachShowSizesItExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [width, height, created_w, created_h] :
       {std::tuple{10.0, 20.0, 64.0, 64.0}, {nan, 500.0, 64.0, 500.0}, {800.0, 600.0, 800.0, 600.0}}) {
    shell::WindowOptions options = overlay_window_options({3, 5, 6, width, height, "Tiny"});
    EXPECT_EQ(options.label, "overlay-3");
    EXPECT_EQ(std::tuple(*options.x, *options.y, options.width, options.height),
              std::tuple(5.0, 6.0, created_w, created_h));
  }
  desktop.set_screens({{{0, 0, 40, 30}, {0, 0, 40, 30}, "Tiny"}});
  ASSERT_TRUE(overlay.show_overlay_windows(false));
  EXPECT_EQ(window("overlay-0").options.width, 64);
  EXPECT_EQ(std::tuple(window("overlay-0").width, window("overlay-0").height), std::tuple(40.0, 30.0));
}

// A show that fails half-way leaves no window up while the flags say the overlay is hidden: what it
// had shown is put away again. An overlay that was up already stays up.
TEST_F(OverlayChromeTest, AFailedRequestStopsTheShowAndTakesBackWhatItShowed) {
  desktop.set_screens(side_by_side({1920, 1280, 1000}));
  ASSERT_TRUE(overlay.prepare_overlay_windows(*list_displays()));
  take_requests();
  desktop.own_app.clear_journal();
  shell.failures["set_size overlay-1"] = "size refused";
  EXPECT_EQ(overlay.show_overlay_windows(true).error(), "size refused");
  EXPECT_EQ(take_requests(), (Journal{"focus overlay-0", "set_position overlay-0", "set_size overlay-0",
                                      "set_click_through overlay-0", "set_effects overlay-0", "show overlay-0",
                                      "set_position overlay-1",
                                      "set_size overlay-1",
                                      "set_effects overlay-0", "set_click_through overlay-0", "hide overlay-0",
                                      "set_effects overlay-1", "set_click_through overlay-1", "hide overlay-1",
                                      "set_effects overlay-2", "set_click_through overlay-2", "hide overlay-2"}));
  for (const char* label : {"overlay-0", "overlay-1", "overlay-2"}) expect_hidden_overlay(label);
  EXPECT_FALSE(window("overlay-0").focused) << "the keyboard is given back with the windows";
  EXPECT_EQ(window("overlay-1").x, 1920);  // it moved before its size was refused
  EXPECT_FALSE(visible || ui_active);
  EXPECT_FALSE(dock.dock_hidden);
  EXPECT_EQ(desktop.own_app.journal(), (Journal{"activate", "activate running 2"}));

  shell.failures.clear();
  shell.failures["show overlay-1"] = "show refused";
  EXPECT_EQ(overlay.show_overlay_windows(true).error(), "show refused");
  EXPECT_FALSE(visible);
  expect_hidden_overlay("overlay-0");
  EXPECT_EQ(overlay.isolate_overlay_screen(std::nullopt, std::nullopt).error(), "show refused");
  EXPECT_FALSE(visible);
  expect_hidden_overlay("overlay-0");

  // Shown already: a show again that fails leaves the overlay as the flags have it, up.
  shell.failures.clear();
  ASSERT_TRUE(overlay.show_overlay_windows(true));
  shell.failures["show overlay-1"] = "show refused";
  EXPECT_EQ(overlay.show_overlay_interactive().error(), "show refused");
  EXPECT_TRUE(visible && ui_active && dock.dock_hidden);
  EXPECT_TRUE(window("overlay-0").visible && window("overlay-2").visible);
  overlay.hide_overlay_windows();

  // A window that cannot be created: those created before it stay.
  shell.close("overlay-1");
  shell.close("overlay-2");
  shell.pump();
  shell.failures.clear();
  shell.failures["create overlay-1"] = "no more windows";
  EXPECT_EQ(overlay.show_overlay_windows(true).error(), "create overlay-1: no more windows");
  EXPECT_EQ(shell.window_labels(), (Journal{"overlay-0", "settings"}));

  // Click-through and focus failures are ignored; an effect that cannot be set is logged.
  shell.failures.clear();
  shell.failures["set_click_through overlay-0"] = "no";
  shell.failures["focus overlay-0"] = "no";
  shell.failures["set_effects overlay-0"] = "no effects here";
  testing_support::LogCapture log;
  EXPECT_TRUE(overlay.show_overlay_windows(true));
  EXPECT_TRUE(visible && ui_active);
  EXPECT_NE(log.take().find("warning korvanta_lib::overlay_chrome: overlay vibrancy apply failed error=\"no effects here\"\n"),
            std::string::npos);
}

TEST_F(OverlayChromeTest, IsolateShowsOneDisplay) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> index;
    std::optional<bool> interactive;
    std::vector<bool> shown, takes_mouse, focused;
  };
  const std::vector<Case> cases = {
      {"one display, interactive", 1, true, {false, true, false}, {false, true, false}, {false, true, false}},
      {"one display, click-through", 1, std::nullopt, {false, true, false}, {false, false, false}, {false, true, false}},
      {"no index: every display, click-through", std::nullopt, true, {true, true, true}, {false, false, false},
       {true, false, false}},
      {"an index no display has", 7, true, {false, false, false}, {false, false, false}, {false, false, false}},
  };
  for (const Case& c : cases) {
    desktop.set_screens(side_by_side({1920, 1280, 1000}));
    ASSERT_TRUE(overlay.show_overlay_windows(true)) << c.what;
    for (const char* label : {"overlay-0", "overlay-1", "overlay-2"}) (void)shell.focus(label);
    (void)shell.focus("settings");
    set_flags(false);
    dock.dock_hidden = false;
    desktop.own_app.clear_journal();

    ASSERT_TRUE(overlay.isolate_overlay_screen(c.index, c.interactive)) << c.what;
    for (std::uint32_t i = 0; i < 3; ++i) {
      shell::HeadlessWindow w = window(overlay_label(i));
      EXPECT_EQ(w.visible, c.shown[i]) << c.what << " " << i;
      EXPECT_EQ(!w.click_through, c.takes_mouse[i]) << c.what << " " << i;
      EXPECT_EQ(w.focused, c.focused[i]) << c.what << " " << i;
      EXPECT_EQ(w.effects.empty(), !c.shown[i]) << c.what << " " << i;
    }
    EXPECT_TRUE(visible) << c.what;
    EXPECT_FALSE(ui_active) << c.what;
    EXPECT_EQ(desktop.own_app.journal(), (Journal{"activate", "activate running 2", "activate", "activate running 2"}))
        << c.what;  // the Dock is not touched
  }
}

TEST_F(OverlayChromeTest, RefocusFocusesAVisibleOverlayAndAlwaysActivates) {
  desktop.own_app.set_activation_policy(os::ActivationPolicy::accessory);
  refocus_overlay(shell);  // no overlay window at all
  EXPECT_EQ(desktop.own_app.policy(), os::ActivationPolicy::regular);
  EXPECT_EQ(std::ranges::count(desktop.own_app.journal(), std::string("activate")), 2);
  EXPECT_TRUE(take_requests().empty());

  ASSERT_TRUE(overlay.isolate_overlay_screen(1, false));
  (void)shell.focus("settings");
  take_requests();
  refocus_overlay(shell);
  EXPECT_EQ(take_requests(), Journal{"focus overlay-1"});

  // Hidden, no overlay window takes the keyboard: it would hold every key with nothing on the screen.
  overlay.hide_overlay_windows();
  take_requests();
  refocus_overlay(shell);
  EXPECT_TRUE(take_requests().empty());
}

// A dismissal that came after a show began (Escape while the show's worker was on its way) wins:
// the show puts its windows away again behind its own requests and sets no flag.
// A window kept ready while hidden still shows what its page drew last. Cmd+Tab opens the overlay
// (delivery 2) on desktop "now": a window whose page draws the screen picking of another desktop,
// or a view of the opening before, is placed but held back, whoever shows it, until its page says
// it draws what fits (nothing, a view of this opening, or the screen picking of "now"); then it is
// brought out as asked. A dismissal, or an isolate that decides about the window first, drops it.
// The other window is out at once. The keyboard is overlay-0's from the show on, held back or not.
TEST_F(OverlayChromeTest, AWindowThatStillShowsWhatWentBeforeWaitsForItsPage) {
  const PageDrawn nothing{};
  const PageDrawn ready_now{"now", std::nullopt};
  const PageDrawn desktop_before{"before", std::nullopt};
  const PageDrawn opening_before{std::nullopt, 1};
  const auto draws = [&](PageDrawn drawn) { return [&, drawn](const char* page) { page_draws(trigger, page, drawn); }; };
  const auto time_is_up = [&](const char*) {
    desktop.clock.advance(kHeldBackPatience);
    shell.pump();
  };
  struct Case {
    const char* name;
    const char* stale;  // the window whose page draws what went before
    PageDrawn before;
    std::function<void(OverlayChrome&)> meanwhile;
    std::function<void(const char* page)> then;
    bool out;
  };
  const Case cases[] = {
      {"the desktop as it was, then nothing", "overlay-1", desktop_before, {}, draws(nothing), true},
      {"the desktop as it was, then the desktop as it is", "overlay-1", desktop_before, {}, draws(ready_now),
       true},
      {"the opening before, then this opening's view", "overlay-1", opening_before, {}, draws({std::nullopt, 2}), true},
      {"the opening before, then another desktop again", "overlay-1", opening_before, {},
       draws({"older", std::nullopt}), false},
      {"the focus's window, then nothing", "overlay-0", opening_before, {}, draws(nothing), true},
      {"dismissed first", "overlay-1", desktop_before, [](OverlayChrome& o) { o.hide_overlay_windows(); },
       draws(nothing), false},
      {"isolated on the other display first", "overlay-1", desktop_before,
       [](OverlayChrome& o) { ASSERT_TRUE(o.isolate_overlay_screen(0, true)); }, draws(nothing), false},
      // A page that never says it draws what fits (it dropped the opening, or it is gone) does not
      // keep its display covered by nothing, nor the keyboard, for good.
      {"the opening before, and no word in time", "overlay-1", opening_before, {}, time_is_up, true},
      {"the focus's window, and no word in time", "overlay-0", opening_before, {}, time_is_up, true},
      {"dismissed first, then the time is up", "overlay-1", opening_before,
       [](OverlayChrome& o) { o.hide_overlay_windows(); }, time_is_up, false},
      // A page loaded afresh (its web process ended) has drawn nothing yet.
      {"the opening before, then the page started afresh", "overlay-1", opening_before, {},
       [&](const char* page) { shell.restart_page(page); }, true},
  };
  shell.on_page_started([&](const std::string& label) { page_restarted(trigger, label); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overlay.hide_overlay_windows();
    trigger.pending.lock()->open = OverlayTriggerState::Pending{2, {{"mode", "focus"}, {"snapshot_digest", "now"}}};
    const std::string fresh = std::string(c.stale) == "overlay-0" ? "overlay-1" : "overlay-0";
    page_draws(trigger, fresh, ready_now);
    page_draws(trigger, c.stale, c.before);
    take_requests();

    ASSERT_TRUE(overlay.show_overlay_windows(true));
    EXPECT_TRUE(window(fresh).visible);
    EXPECT_FALSE(window(c.stale).visible);
    EXPECT_EQ(window(c.stale).x, std::string(c.stale) == "overlay-0" ? 0.0 : 1920.0) << "placed already";
    // The keyboard does not wait for a window held back.
    EXPECT_TRUE(window("overlay-0").focused);
    if (c.meanwhile) c.meanwhile(overlay);
    c.then(c.stale);
    EXPECT_EQ(window(c.stale).visible, c.out);
    if (c.out) {
      EXPECT_TRUE(window(c.stale).click_through);
      EXPECT_EQ(window(c.stale).effects, Journal{"fullScreenUI"});
      EXPECT_TRUE(window("overlay-0").focused) << "the keyboard stays where it went";
    }
  }

  // With every window held back, the keyboard is the overlay's all the same, and stays with its
  // holder whichever window comes out first.
  overlay.hide_overlay_windows();
  trigger.pending.lock()->open = OverlayTriggerState::Pending{2, {{"mode", "focus"}, {"snapshot_digest", "now"}}};
  page_draws(trigger, "overlay-0", {"before", std::nullopt});
  page_draws(trigger, "overlay-1", {"before", std::nullopt});
  ASSERT_TRUE(overlay.show_overlay_windows(true));
  EXPECT_FALSE(window("overlay-0").visible || window("overlay-1").visible);
  EXPECT_TRUE(window("overlay-0").focused);
  page_draws(trigger, "overlay-1", ready_now);
  EXPECT_TRUE(window("overlay-0").focused);
  page_draws(trigger, "overlay-0", ready_now);
  EXPECT_TRUE(window("overlay-0").focused && window("overlay-0").visible);

  // The screen picking left from the opening before fits a Cmd+Tab on the same desktop at once, as
  // the one kept ready does; on another desktop it waits.
  for (const auto& [left, out] : {std::pair{PageDrawn{"now", 1}, true}, {PageDrawn{"before", 1}, false}}) {
    SCOPED_TRACE(*left.ready);
    overlay.hide_overlay_windows();
    trigger.pending.lock()->open = OverlayTriggerState::Pending{2, {{"mode", "focus"}, {"snapshot_digest", "now"}}};
    page_draws(trigger, "overlay-0", ready_now);
    page_draws(trigger, "overlay-1", left);
    ASSERT_TRUE(overlay.show_overlay_windows(true));
    EXPECT_TRUE(window("overlay-0").visible);
    EXPECT_EQ(window("overlay-1").visible, out);
  }

  // The screen picking kept ready fits a Cmd+Tab only: an opening of the layout editor on the same
  // desktop shows the window only once its page has taken it away.
  overlay.hide_overlay_windows();
  trigger.pending.lock()->open = OverlayTriggerState::Pending{3, {{"mode", "edit_layout"}, {"snapshot_digest", "now"}}};
  page_draws(trigger, "overlay-0", ready_now);
  page_draws(trigger, "overlay-1", nothing);
  ASSERT_TRUE(overlay.show_overlay_interactive());
  EXPECT_FALSE(window("overlay-0").visible);
  EXPECT_TRUE(window("overlay-1").visible);
  page_draws(trigger, "overlay-0", {std::nullopt, 3});
  EXPECT_TRUE(window("overlay-0").visible);
  EXPECT_FALSE(window("overlay-0").click_through);
}

// An opening's keyboard is the overlay's before any window is out (the delivery takes it after its
// first copy), on the main thread behind the requests made so far; an opening dismissed meanwhile
// takes nothing. An isolate hands the keyboard to the window that stays, held back or not, before
// the others go: it never passes through nobody.
TEST_F(OverlayChromeTest, TheKeyboardIsTheOverlaysFromTheOpeningAndHandedOverBeforeAWindowGoes) {
  ASSERT_TRUE(overlay.prepare_overlay_windows(*list_displays()));
  const std::uint64_t begun = *begin_show(trigger, false);
  take_requests();
  overlay.take_keyboard(begun);
  EXPECT_EQ(take_requests(), Journal{"focus overlay-0"});
  EXPECT_FALSE(window("overlay-0").visible) << "taking the keyboard is not showing";

  const std::uint64_t dismissed = *begin_show(trigger, false);
  overlay.hide_overlay_windows();
  take_requests();
  overlay.take_keyboard(dismissed);
  EXPECT_TRUE(take_requests().empty());

  trigger.pending.lock()->open = OverlayTriggerState::Pending{2, {{"mode", "focus"}, {"snapshot_digest", "now"}}};
  page_draws(trigger, "overlay-0", {"now", std::nullopt});
  page_draws(trigger, "overlay-1", {"before", std::nullopt});
  ASSERT_TRUE(overlay.show_overlay_windows(true));
  ASSERT_TRUE(window("overlay-0").visible && window("overlay-0").focused);
  take_requests();
  ASSERT_TRUE(overlay.isolate_overlay_screen(1, true));
  const Journal requests = take_requests();
  const auto at = [&](const std::string& request) { return std::ranges::find(requests, request) - requests.begin(); };
  EXPECT_LT(at("focus overlay-1"), at("hide overlay-0")) << testing::PrintToString(requests);
  EXPECT_FALSE(window("overlay-1").visible) << "held back for its page";
  EXPECT_TRUE(window("overlay-1").focused);
  page_draws(trigger, "overlay-1", {std::nullopt, 2});
  EXPECT_TRUE(window("overlay-1").visible && window("overlay-1").focused);
}

TEST_F(OverlayChromeTest, AShowThatADismissalOvertookLeavesNothingShown) {
  const std::uint64_t begun = *begin_show(trigger, false);
  dismiss_overlay(trigger, {.state = &state});
  ASSERT_TRUE(overlay.show_overlay_windows(true, begun));
  expect_hidden_overlay("overlay-0");
  expect_hidden_overlay("overlay-1");
  EXPECT_FALSE(visible || ui_active);
  EXPECT_FALSE(dock.dock_hidden);
  EXPECT_EQ(desktop.own_app.presentation_options(), 0u);

  ASSERT_TRUE(overlay.show_overlay_windows(true));
  EXPECT_TRUE(window("overlay-0").visible && visible && ui_active);
}

// The main thread is busy for a while (it does not pump) while workers show and hide the overlay:
// they never wait for it to learn which windows exist, and once it pumps, every request runs in
// call order, with each window created once.
TEST_F(OverlayChromeTest, WorkersShowAndHideWhileTheMainThreadDoesNotPump) {
  posix::SystemClock real;
  shell::HeadlessShell live(real, shell::build_app_context());
  live.run({});
  OverlayChrome on_live{live, state, dock, trigger};
  auto from_worker = [](const std::function<void()>& work) {
    std::thread worker(work);
    worker.join();  // the main thread does not pump meanwhile
  };
  from_worker([&] { ASSERT_TRUE(on_live.show_overlay_windows(true)); });
  EXPECT_TRUE(visible && ui_active);
  live.pump();
  EXPECT_TRUE(live.window("overlay-0")->visible && live.window("overlay-1")->visible);

  from_worker([&] { on_live.hide_overlay_windows(); });
  EXPECT_FALSE(visible || ui_active);
  live.pump();
  EXPECT_FALSE(live.window("overlay-0")->visible || live.window("overlay-1")->visible);

  from_worker([&] { ASSERT_TRUE(on_live.show_overlay_windows(false)); });
  live.pump();
  EXPECT_TRUE(live.window("overlay-0")->visible && live.window("overlay-1")->visible);
  EXPECT_FALSE(live.window("overlay-0")->click_through);
  for (const char* label : {"overlay-0", "overlay-1"}) {
    EXPECT_EQ(std::ranges::count(live.requests, "create " + std::string(label)), 1) << label;
  }
}

// A window created from a worker whose creation then fails leaves the registry, so the next show
// tries again.
TEST_F(OverlayChromeTest, AWindowThatAWorkerFailedToCreateIsTriedAgain) {
  posix::SystemClock real;
  shell::HeadlessShell live(real, shell::build_app_context());
  live.run({});
  OverlayChrome on_live{live, state, dock, trigger};
  live.failures["create overlay-1"] = "no more windows";
  testing_support::LogCapture log;
  std::thread([&] { ASSERT_TRUE(on_live.show_overlay_windows(true)); }).join();
  live.pump();
  EXPECT_NE(log.take().find("create overlay-1: no more windows"), std::string::npos);
  EXPECT_FALSE(live.window("overlay-1"));
  live.failures.clear();
  ASSERT_TRUE(on_live.show_overlay_windows(true));
  EXPECT_TRUE(live.window("overlay-1")->visible);
}

TEST_F(OverlayChromeTest, FromAWorkerEveryRequestRunsOnTheMainThreadInCallOrder) {
  // The main thread pumps all the while. Its answers take real time, so the worker's bounded waits
  // run on the real clock here: on virtual time they would give up before the main thread ran.
  posix::SystemClock real;
  shell::HeadlessShell live(real, shell::build_app_context());
  live.run({});
  OverlayChrome on_live{live, state, dock, trigger};
  std::atomic<bool> done{false};
  Status shown;
  std::thread worker([&] {
    shown = on_live.show_overlay_windows(true);
    on_live.hide_overlay_windows();
    if (shown) shown = on_live.show_overlay_windows(false);
    done = true;
  });
  while (!done) live.pump();
  worker.join();
  live.pump();
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(std::ranges::count(live.requests, std::string("create overlay-1")), 1);
  EXPECT_TRUE(live.window("overlay-0")->visible && live.window("overlay-1")->visible);
  EXPECT_FALSE(live.window("overlay-1")->click_through);
  EXPECT_TRUE(live.window("overlay-0")->focused);
  EXPECT_TRUE(dock.dock_hidden);
  EXPECT_EQ(desktop.own_app.presentation_options(), os::kPresentationHideDock);
}

}  // namespace
}  // namespace korvanta
