#include "desktop_events/overlay/overlay_trigger.h"

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/workspace_snapshot.h"
#include "support/tap_world.h"

namespace korvanta {
namespace {

using namespace std::chrono_literals;
using testing_support::TapWorld;

constexpr const char* kTarget = "korvanta_lib::platform::macos::event_tap";

// A trigger as delivery number `delivery` sends it.
nlohmann::json numbered(nlohmann::json trigger, std::uint64_t delivery) {
  trigger["delivery"] = delivery;
  return trigger;
}

class OverlayTrigger : public ::testing::Test {
 protected:
  // What the tap does before it starts a delivery.
  void deliver(const nlohmann::json& trigger) {
    world.trigger.overlay_visible = true;
    deliver_overlay_trigger(world.trigger, world.app, trigger);
  }

  std::size_t emissions() const {
    std::size_t count = 0;
    for (const auto& [name, _] : world.shell.events) count += name == "trigger_overlay";
    return count;
  }

  bool pending() { return world.trigger.pending.lock()->pending.has_value(); }

  TapWorld world;
  log::ScopedCapture capture;
};

TEST_F(OverlayTrigger, APageTakingTheTriggerAfter120MsEndsTheDeliveryAfterThreeEmissions) {
  std::optional<nlohmann::json> taken;
  world.desktop.clock.at(120ms, [&] { taken = take_pending_overlay_trigger(world.trigger); });
  deliver(focus_trigger(false));

  EXPECT_EQ(taken, numbered(focus_trigger(false), 1));
  EXPECT_EQ(emissions(), 3u);
  EXPECT_EQ(world.desktop.clock.elapsed(), 150ms);
  EXPECT_EQ(world.shell.requests, (std::vector<std::string>{"take_keyboard", "show_overlay_windows click_through"}));
  EXPECT_TRUE(world.trigger.overlay_visible);
  EXPECT_FALSE(pending());
  EXPECT_EQ(take_pending_overlay_trigger(world.trigger), std::nullopt);
}

// The window that takes the focus as the overlay appears may have its page take the trigger at once;
// the pages of the other displays must have heard it already.
TEST_F(OverlayTrigger, EveryPageHearsTheTriggerBeforeTheWindowsAppear) {
  struct TakingOnShow final : shell::OverlayWindows {
    Status show_overlay_windows(bool, std::uint64_t) override {
      heard_before_show = world.shell.events.size();
      taken = take_pending_overlay_trigger(world.trigger);
      return {};
    }
    void take_keyboard(std::uint64_t) override { heard_before_keyboard = world.shell.events.size(); }
    void hide_overlay_windows() override {}
    void hide_after_dismissal() override {}
    explicit TakingOnShow(TapWorld& w) : world(w) {}
    TapWorld& world;
    std::optional<std::size_t> heard_before_keyboard;
    std::size_t heard_before_show = 0;
    std::optional<nlohmann::json> taken;
  } overlay(world);
  world.trigger.overlay_visible = true;
  deliver_overlay_trigger(world.trigger, TapApp{.shell = &world.shell, .overlay = &overlay, .workers = &world.workers}, focus_trigger(false));

  // The keyboard is the overlay's from the first copy on, before any window shows: a key typed at
  // once reaches a page that has heard the trigger.
  EXPECT_EQ(overlay.heard_before_keyboard, 1u);
  EXPECT_EQ(overlay.heard_before_show, 1u);
  EXPECT_EQ(overlay.taken, numbered(focus_trigger(false), 1));
  EXPECT_EQ(emissions(), 1u);
  EXPECT_EQ(world.desktop.clock.elapsed(), 50ms);
}

// The trigger names the desktop the overlay opens on by the digest of the snapshot the pages would
// load now; a page holding that snapshot may draw it from the first frame.
TEST_F(OverlayTrigger, TheTriggerCarriesTheDigestOfTheDesktopItOpensOn) {
  struct Taking final : shell::OverlayWindows {
    Status show_overlay_windows(bool, std::uint64_t) override {
      taken = take_pending_overlay_trigger(world.trigger);
      return {};
    }
    void take_keyboard(std::uint64_t) override {}
    void hide_overlay_windows() override {}
    void hide_after_dismissal() override {}
    explicit Taking(TapWorld& w) : world(w) {}
    TapWorld& world;
    std::optional<nlohmann::json> taken;
  } overlay(world);
  SpaceState spaces;
  world.trigger.overlay_visible = true;
  deliver_overlay_trigger(world.trigger,
                          TapApp{.shell = &world.shell, .overlay = &overlay, .state = world.state, .workers = &world.workers, .spaces = &spaces},
                          focus_trigger(false));
  ASSERT_TRUE(overlay.taken);
  const std::string digest = overlay_snapshot_digest(*world.state, spaces);
  EXPECT_EQ(overlay.taken->value("snapshot_digest", ""), digest);
  EXPECT_EQ(overlay.taken->value("mode", ""), "focus");
}

// Showing a window holds the main thread while its page paints; the page's first report of its
// mode goes first, and the windows follow at once instead of at the first repeat.
TEST_F(OverlayTrigger, TheWindowsAppearAsSoonAsAPageHasReportedItsMode) {
  struct ShowRecorder final : shell::OverlayWindows {
    Status show_overlay_windows(bool, std::uint64_t) override {
      shown_at = world.desktop.clock.elapsed();
      mode_when_shown = world.state->overlay_mode.get();
      return {};
    }
    void take_keyboard(std::uint64_t) override {}
    void hide_overlay_windows() override {}
    void hide_after_dismissal() override {}
    explicit ShowRecorder(TapWorld& w) : world(w) {}
    TapWorld& world;
    std::optional<std::chrono::nanoseconds> shown_at;
    std::string mode_when_shown;
  } overlay(world);
  world.desktop.clock.at(5ms, [&] {
    report_overlay_mode(world.trigger, *world.state, "IDLE", true);  // not an opening
    clear_pending_overlay_trigger(world.trigger, "overlay-1");
  });
  world.desktop.clock.at(7ms, [&] { report_overlay_mode(world.trigger, *world.state, "SELECT_SCREEN", true); });
  world.trigger.overlay_visible = true;
  deliver_overlay_trigger(world.trigger, TapApp{.shell = &world.shell, .overlay = &overlay, .workers = &world.workers},
                          focus_trigger(false));

  EXPECT_EQ(overlay.shown_at, std::optional<std::chrono::nanoseconds>(7ms));
  EXPECT_EQ(overlay.mode_when_shown, "SELECT_SCREEN");
  EXPECT_EQ(emissions(), 1u);
  EXPECT_EQ(world.desktop.clock.elapsed(), 7ms);
}

TEST_F(OverlayTrigger, ATriggerNeverTakenIsDroppedAfterFiveSecondsAndTheOverlayHiddenAndThePagesTold) {
  world.trigger.overlay_ui_active = true;
  // A page reports its listeners ready during the delivery but never takes the trigger.
  world.desktop.clock.at(1000ms, [&] { world.trigger.overlay_listeners_ready = true; });
  deliver(edit_layout_trigger());

  EXPECT_EQ(emissions(), 100u);
  ASSERT_EQ(world.shell.events.size(), 101u);
  EXPECT_EQ(world.shell.events.front().second, R"({"delivery":1,"mode":"edit_layout"})");
  // A page that heard a copy and answers only now still ends idle: the hide follows every copy.
  EXPECT_EQ(world.shell.events.back(), (std::pair<std::string, std::string>{"overlay_hide", "null"}));
  EXPECT_EQ(world.desktop.clock.elapsed(), 5000ms);
  EXPECT_FALSE(pending());
  EXPECT_FALSE(world.trigger.overlay_visible);
  EXPECT_FALSE(world.trigger.overlay_ui_active);
  EXPECT_FALSE(world.trigger.overlay_listeners_ready);
  EXPECT_EQ(world.shell.requests,
            (std::vector<std::string>{"take_keyboard", "show_overlay_windows click_through", "hide_overlay_windows"}));
  EXPECT_EQ(capture.texts(kTarget),
            std::vector<std::string>{std::string(kTarget) +
                                     ": overlay trigger not acked — resetting visible so next Cmd+Tab can show "
                                     "budget_ms=5000"});

  // A page whose answers come only now opens nothing: the core stays idle, as the page will.
  clear_pending_overlay_trigger(world.trigger, "overlay-0");
  set_overlay_ui_active(world.trigger, true, true);
  report_overlay_mode(world.trigger, *world.state, "SELECT_SCREEN", true);
  EXPECT_FALSE(world.trigger.overlay_visible || world.trigger.overlay_ui_active);
  EXPECT_EQ(world.state->overlay_mode.get(), "IDLE");
}

// A busy machine holds the main thread, which hands every copy of the trigger to the pages and
// answers their calls. The core and the pages must end the same way: the overlay open, or both idle
// with the pages told.
class HeldMainThread : public OverlayTrigger {
 protected:
  // Work posted from now on waits until the test pumps the queue: the main thread is held.
  HeldMainThread() { world.shell.main_queue().set_main_thread(std::thread::id{}); }

  // An overlay page that has heard the trigger answers as it does: consume, take keys, report.
  void page_answers() {
    clear_pending_overlay_trigger(world.trigger, "overlay-0");
    set_overlay_ui_active(world.trigger, true, true);
    report_overlay_mode(world.trigger, *world.state, "SELECT_SCREEN", true);
  }

  // The pages were told of a hide after the last copy of the trigger they heard.
  bool pages_told_of_the_hide() const {
    const auto& events = world.shell.events;
    return !events.empty() && events.back().first == "overlay_hide";
  }

  bool open() { return world.trigger.overlay_visible && world.state->overlay_mode.get() == "SELECT_SCREEN"; }

  // Runs the delivery, and lets the main thread go at `free` (also when the delivery ended before):
  // `first` runs then, before the queue is drained.
  void deliver_held(std::chrono::milliseconds free, const std::function<void()>& first) {
    world.desktop.clock.at(free, [&] {
      first();
      world.shell.pump();
    });
    deliver(focus_trigger(false));
    if (world.desktop.clock.elapsed() < free) world.desktop.clock.advance(free - world.desktop.clock.elapsed());
    world.shell.pump();
  }
};

// Held from the press past the budget: nothing reached the pages before, so the delivery is not
// over; the one copy waiting goes out once the thread is free, and the pages' answers open the
// overlay.
TEST_F(HeldMainThread, FromThePressPastFiveSecondsTheOverlayStillOpens) {
  deliver_held(6000ms, [&] {
    world.shell.pump();
    EXPECT_EQ(emissions(), 1u) << "one copy waited, alone";
    page_answers();
  });

  EXPECT_TRUE(open()) << world.state->overlay_mode.get();
  EXPECT_FALSE(pages_told_of_the_hide());
  EXPECT_EQ(emissions(), 1u);
  // The keyboard goes with the first copy handed (the stand-in notes it behind what was queued by
  // then).
  EXPECT_EQ(world.shell.requests, (std::vector<std::string>{"show_overlay_windows click_through", "take_keyboard"}));
  EXPECT_FALSE(pending());
}

// The pages heard the first copy at 100 ms, then the main thread is held (showing the windows)
// past five seconds with their answers behind it; it lets go at 7 s, hands the copy that waited,
// and only then takes their answers. The delivery was still waiting for them.
TEST_F(HeldMainThread, AfterTheFirstCopyPastFiveSecondsTheOverlayStillOpens) {
  world.desktop.clock.at(100ms, [&] { world.shell.pump(); });
  deliver_held(7000ms, [&] {
    world.shell.pump();
    page_answers();
  });

  EXPECT_TRUE(open()) << world.state->overlay_mode.get();
  EXPECT_FALSE(pages_told_of_the_hide());
  EXPECT_EQ(emissions(), 2u);  // the first, and one more that waited alone
  EXPECT_EQ(world.shell.requests, (std::vector<std::string>{"show_overlay_windows click_through", "take_keyboard"}));
}

TEST_F(OverlayTrigger, EscapeDuringDeliveryStopsItWithoutASecondHide) {
  // A page has reported its listeners ready; Escape drops the trigger and the flag at once, before
  // the delivery looks again.
  bool dropped_at_once = false;
  world.desktop.clock.at(60ms, [&] { world.trigger.overlay_listeners_ready = true; });
  world.desktop.clock.at(75ms, [&] {
    hide_overlay_async(world.trigger, world.app);
    dropped_at_once = !pending() && !world.trigger.overlay_listeners_ready;
  });
  deliver(focus_trigger(true));
  EXPECT_TRUE(dropped_at_once);

  EXPECT_EQ(emissions(), 2u);
  EXPECT_FALSE(pending());
  // The dismissal hid the windows and told the pages; nothing more was hidden.
  EXPECT_EQ(world.shell.requests,
            (std::vector<std::string>{"take_keyboard", "show_overlay_windows click_through", "hide_overlay_windows"}));
  EXPECT_EQ(world.shell.events.back(), (std::pair<std::string, std::string>{"overlay_hide", "null"}));
}

// Escape on a busy machine: the pages hear of the hide only once the main thread has put their
// windows away, so what they draw for the next opening from then on is never seen on the way out;
// and they hear it before the trigger of a Cmd+Tab that follows at once.
TEST_F(OverlayTrigger, ThePagesHearOfTheTapsHideOnceTheirWindowsAreAway) {
  struct Recording final : shell::OverlayWindows {
    explicit Recording(shell::HeadlessShell& s) : shell(s) {}
    Status show_overlay_windows(bool, std::uint64_t) override { return {}; }
    void take_keyboard(std::uint64_t) override {}
    void hide_overlay_windows() override {}
    void hide_after_dismissal() override {
      shell.post([this] { told_when_put_away = shell.events.size(); });
    }
    shell::HeadlessShell& shell;
    std::optional<std::size_t> told_when_put_away;
  } overlay(world.shell);
  world.app.overlay = &overlay;
  world.shell.main_queue().set_main_thread(std::thread::id{});  // what is posted waits for pump()
  world.trigger.overlay_visible = true;
  hide_overlay_async(world.trigger, world.app);
  world.trigger.overlay_visible = true;
  world.desktop.clock.at(10ms, [&] { clear_pending_overlay_trigger(world.trigger); });
  deliver_overlay_trigger(world.trigger, world.app, focus_trigger(false));
  world.shell.pump();

  EXPECT_EQ(overlay.told_when_put_away, 0u);
  ASSERT_GE(world.shell.events.size(), 2u);
  EXPECT_EQ(world.shell.events[0].first, "overlay_hide");
  EXPECT_EQ(world.shell.events[1].first, "trigger_overlay");
}

// The tap started the trigger, then Escape came before the delivery's worker ran: nothing is sent,
// stored or shown.
TEST_F(OverlayTrigger, ATriggerDismissedBeforeItsWorkerRanIsNotDelivered) {
  const std::uint64_t begun = *begin_show(world.trigger, false);
  world.trigger.overlay_visible = true;
  hide_overlay_async(world.trigger, world.app);
  deliver_overlay_trigger(world.trigger, world.app, focus_trigger(false), begun);
  EXPECT_EQ(emissions(), 0u);
  EXPECT_FALSE(pending());
  EXPECT_FALSE(world.trigger.overlay_visible);
  EXPECT_EQ(world.shell.requests, std::vector<std::string>{"hide_overlay_windows"});
}

// The pages of the displays come up at different times: once one page has taken the trigger, an
// overlay page that listens only later still gets it, once, until the overlay is dismissed.
TEST_F(OverlayTrigger, AnOverlayPageListeningLateGetsTheOpenTriggerOnce) {
  world.desktop.clock.at(20ms, [&] { EXPECT_TRUE(take_pending_overlay_trigger(world.trigger, "overlay-1")); });
  deliver(focus_trigger(false));
  EXPECT_EQ(emissions(), 1u);
  EXPECT_EQ(take_pending_overlay_trigger(world.trigger, "overlay-0"), numbered(focus_trigger(false), 1));
  for (const char* caller : {"overlay-0", "overlay-1", ""}) {
    EXPECT_EQ(take_pending_overlay_trigger(world.trigger, caller), std::nullopt) << caller;
  }

  // A page that consumed the trigger has heard it as well; a dismissal closes it for the rest.
  world.desktop.clock.at(world.desktop.clock.elapsed() + 20ms,
                         [&] { clear_pending_overlay_trigger(world.trigger, "overlay-0"); });
  deliver(edit_layout_trigger());
  EXPECT_EQ(take_pending_overlay_trigger(world.trigger, "overlay-0"), std::nullopt);
  dismiss_overlay(world.trigger);
  EXPECT_EQ(take_pending_overlay_trigger(world.trigger, "overlay-1"), std::nullopt);
}

// An opening sent once whose show fails does not stand: a page listening late is not given its
// trigger. A newer opening that replaced it while its show failed stands still.
TEST_F(OverlayTrigger, AnOpeningWhoseShowFailsDoesNotStand) {
  struct Case {
    const char* name;
    bool newer_meanwhile;
    std::optional<nlohmann::json> late_page_gets;
  };
  const Case cases[] = {
      {"its show fails", false, std::nullopt},
      {"a newer opening stands while it fails", true, numbered(edit_layout_trigger(), 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapWorld w;
    const Status opened = open_overlay_once(w.trigger, w.shell, {}, focus_trigger(false), [&](std::uint64_t) -> Status {
      if (c.newer_meanwhile) {
        EXPECT_TRUE(
            open_overlay_once(w.trigger, w.shell, {}, edit_layout_trigger(), [](std::uint64_t) { return Status{}; }));
      }
      return fail("no display");
    });
    EXPECT_FALSE(opened);
    EXPECT_EQ(take_pending_overlay_trigger(w.trigger, "overlay-0"), c.late_page_gets);
  }
}

TEST_F(OverlayTrigger, ListenersReadyFlushesThePendingTriggerAtOnceAndKeepsIt) {
  mark_overlay_listeners_ready(world.trigger, world.app);  // nothing pending: only the flag
  EXPECT_TRUE(world.trigger.overlay_listeners_ready);
  EXPECT_TRUE(world.shell.events.empty());
  EXPECT_TRUE(capture.texts(kTarget).empty());

  world.desktop.clock.at(60ms, [&] {
    EXPECT_FALSE(world.trigger.overlay_listeners_ready);  // cleared by the delivery
    mark_overlay_listeners_ready(world.trigger, world.app);
    EXPECT_TRUE(pending());
  });
  world.desktop.clock.at(120ms, [&] { clear_pending_overlay_trigger(world.trigger); });
  deliver(focus_trigger(false));

  EXPECT_EQ(emissions(), 4u);  // 0, 50, the flush at 60, 100
  EXPECT_TRUE(world.trigger.overlay_listeners_ready);
  EXPECT_EQ(capture.texts(kTarget),
            std::vector<std::string>{std::string(kTarget) + ": overlay listeners ready — flushing pending trigger"});
}

TEST_F(OverlayTrigger, AnOlderDeliveryYieldsToANewerTrigger) {
  // A newer trigger replaces the pending one while the first delivery still runs.
  world.desktop.clock.at(1000ms, [&] {
    world.trigger.pending.lock()->pending = OverlayTriggerState::Pending{99, assign_trigger(std::nullopt)};
  });
  deliver(focus_trigger(false));

  EXPECT_EQ(emissions(), 20u);
  EXPECT_EQ(take_pending_overlay_trigger(world.trigger), numbered(assign_trigger(std::nullopt), 99));
  EXPECT_TRUE(world.trigger.overlay_visible);
  EXPECT_EQ(world.shell.requests, (std::vector<std::string>{"take_keyboard", "show_overlay_windows click_through"}));
}

TEST_F(OverlayTrigger, AssignTriggerNamesTheFrontmostWindowOrOnlyTheMode) {
  world.trigger.overlay_visible = true;
  world.desktop.clock.at(10ms, [&] { clear_pending_overlay_trigger(world.trigger); });
  build_assign_payload(world.trigger, world.app);
  EXPECT_EQ(world.shell.events.front().second,
            R"({"app_name":"Editor","bundle_id":"com.example.editor","cg_window_id":42,"delivery":1,"mode":"assign","pid":700})");

  world.shell.events.clear();
  world.desktop.apps.add_app({800, "com.example.bare", "Bare"});
  world.desktop.apps.add_window(800, {0, "unnumbered", "AXWindow", {0, 0, 100, 100}});
  world.desktop.apps.set_frontmost(800);
  world.desktop.clock.at(world.desktop.clock.elapsed() + 10ms, [&] { clear_pending_overlay_trigger(world.trigger); });
  build_assign_payload(world.trigger, world.app);
  EXPECT_EQ(world.shell.events.front().second, R"({"delivery":2,"mode":"assign"})");
}

TEST_F(OverlayTrigger, FlagWriters) {
  world.trigger.overlay_listeners_ready = true;
  set_overlay_ui_active(world.trigger, true);
  EXPECT_TRUE(world.trigger.overlay_visible);
  set_overlay_ui_active(world.trigger, false);
  EXPECT_TRUE(world.trigger.overlay_visible);
  EXPECT_FALSE(world.trigger.overlay_ui_active);

  world.trigger.pending.lock()->pending = OverlayTriggerState::Pending{1, focus_trigger(false)};
  reset_overlay_trigger(world.trigger);
  EXPECT_FALSE(pending());
  EXPECT_FALSE(world.trigger.overlay_visible);
  EXPECT_TRUE(world.trigger.overlay_listeners_ready);
}

}  // namespace
}  // namespace korvanta
