#include "desktop_events/event_tap.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/tap_world.h"

namespace korvanta {
namespace {

using namespace std::chrono_literals;
using testing_support::key_down;
using testing_support::TapWorld;

constexpr const char* kTarget = "korvanta_lib::platform::macos::event_tap";

std::string line(const std::string& text) { return std::string(kTarget) + ": " + text; }

// The tap thread, one pass at a time on the test thread and virtual time.
class TapThread : public ::testing::Test {
 protected:
  TapThread() {
    EXPECT_TRUE(start_event_tap_thread(world.tap, world.app, world.state->intercept_cmd_tab));
    EXPECT_EQ(world.threads.names(), std::vector<std::string>{kEventTapThreadName});
  }

  TapPass pass() { return run_event_tap_pass(world.tap, *world.tap.thread.get()); }
  std::chrono::nanoseconds now() const { return world.desktop.clock.elapsed(); }
  os::Tap registered_tap() {
    return world.with_registration([](TapRegistration& r) { return r.tap; });
  }

  TapWorld world;
  sim::SimEventTaps& taps = world.desktop.taps;
  EventTapState& state = world.tap.state;
  log::ScopedCapture capture;
};

TEST_F(TapThread, WaitsForInputMonitoringThenRunsASessionTap) {
  taps.set_listen_access(os::ListenAccess::denied);
  state.tap_running = true;
  EXPECT_EQ(pass(), TapPass::no_listen_access);
  EXPECT_EQ(now(), 2000ms);
  EXPECT_FALSE(state.tap_running);
  taps.set_listen_access(os::ListenAccess::unknown);
  EXPECT_EQ(pass(), TapPass::no_listen_access);
  EXPECT_EQ(now(), 4000ms);

  // A kick ends the wait within 100 ms.
  world.desktop.clock.at(4250ms, [&] { kick_event_tap(world.tap); });
  EXPECT_EQ(pass(), TapPass::no_listen_access);
  EXPECT_EQ(now(), 4300ms);

  taps.set_listen_access(os::ListenAccess::granted);
  taps.inject(key_down(0));
  taps.tear_down_taps();
  EXPECT_EQ(pass(), TapPass::run_loop_ended);
  EXPECT_EQ(taps.journal(), (std::vector<std::string>{"create session 1", "source 1", "add 1", "enable 1 true",
                                                      "run", "tear down", "run ended", "remove 1"}));
  EXPECT_EQ(taps.deliveries().size(), 1u);
  EXPECT_EQ(state.tap_callback_count, 1u);
  EXPECT_EQ(state.tap_epoch, 1u);
  EXPECT_FALSE(state.tap_running);
  EXPECT_FALSE(state.tap_enabled);
  EXPECT_EQ(registered_tap(), nullptr);
  EXPECT_EQ(now(), 4400ms);  // the 100 ms pause before the next tap
  const std::string waiting = line("Waiting for Input Monitoring before creating CGEventTap…");
  EXPECT_EQ(capture.texts(kTarget),
            (std::vector<std::string>{waiting, waiting, waiting,
                                      line("event tap status (kick) has_listen_access=false tap_running=false "
                                           "tap_enabled=false"),
                                      line("CGEventTap running for Cmd+Tab interception tap_kind=session epoch=1"),
                                      line("CGEventTap runloop exited — restarting")}));
}

TEST_F(TapThread, FallsBackToHidAndRetriesWhenBothFail) {
  taps.fail_create(os::TapLocation::session, true);
  taps.tear_down_taps();
  EXPECT_EQ(pass(), TapPass::run_loop_ended);
  EXPECT_EQ(capture.texts(kTarget)[0], line("CGEventTap running for Cmd+Tab interception tap_kind=hid epoch=1"));

  taps.fail_create(os::TapLocation::hid, true);
  const auto before = now();
  EXPECT_EQ(pass(), TapPass::create_failed);
  EXPECT_EQ(now() - before, 2000ms);
  EXPECT_EQ(capture.texts(kTarget).back(),
            line("CGEventTapCreate failed — will retry. Confirm Korvanta is enabled under Input Monitoring (toggle "
                 "off/on after rebuilds)."));
  EXPECT_FALSE(state.tap_running);
  EXPECT_EQ(state.tap_epoch, 1u);
}

TEST_F(TapThread, ASourceFailureDropsTheTapAndSleepsTwoSecondsWhateverTheWakeUp) {
  taps.fail_sources(1);
  state.tap_wake = true;
  EXPECT_EQ(pass(), TapPass::source_failed);
  EXPECT_EQ(now(), 2000ms);
  EXPECT_EQ(registered_tap(), nullptr);
  EXPECT_EQ(state.tap_epoch, 0u);
  EXPECT_EQ(capture.texts(kTarget), std::vector<std::string>{line("CFMachPortCreateRunLoopSource failed — retrying")});
}

TEST_F(TapThread, EveryRebuiltTapHasTheNextEpochAndADisabledTapIsReenabled) {
  taps.disable_taps(os::TapEventType::disabled_by_timeout);
  taps.tear_down_taps();
  EXPECT_EQ(pass(), TapPass::run_loop_ended);
  taps.tear_down_taps();
  EXPECT_EQ(pass(), TapPass::run_loop_ended);
  EXPECT_EQ(state.tap_epoch, 2u);
  EXPECT_EQ(taps.journal(),
            (std::vector<std::string>{"create session 1", "source 1", "add 1", "enable 1 true", "run", "disable",
                                      "enable 1 true", "tear down", "run ended", "remove 1", "create session 2",
                                      "source 2", "add 2", "enable 2 true", "run", "tear down", "run ended",
                                      "remove 2"}));
  const auto texts = capture.texts(kTarget);
  EXPECT_EQ(texts[1], line("CGEventTap was disabled by macOS — re-enabled reason=timeout"));
  EXPECT_EQ(texts[3], line("CGEventTap running for Cmd+Tab interception tap_kind=session epoch=2"));
}

TEST_F(TapThread, ARestartBeforeTheRunLoopRunsIsNotLost) {
  // The restart lands between the tap's creation and the run of its loop.
  taps.on_next_source([&] { EXPECT_EQ(restart_event_tap(world.tap), 0u); });
  taps.tear_down_taps();  // only reached if the stop were lost
  EXPECT_EQ(pass(), TapPass::run_loop_ended);
  EXPECT_EQ(taps.journal(), (std::vector<std::string>{"create session 1", "enable 1 false", "stop", "source 1",
                                                      "add 1", "enable 1 true", "run", "run stopped", "remove 1"}));
  EXPECT_EQ(taps.queued(), 1u);
  EXPECT_EQ(capture.texts(kTarget)[0], line("event tap restart requested epoch_before=0"));
}

TEST_F(TapThread, ARestartWhileWaitingForInputMonitoringStopsNothingAndEndsTheWait) {
  taps.set_listen_access(os::ListenAccess::denied);
  world.desktop.clock.at(500ms, [&] { restart_event_tap(world.tap); });
  EXPECT_EQ(pass(), TapPass::no_listen_access);
  EXPECT_EQ(now(), 500ms);
  EXPECT_TRUE(taps.journal().empty());
}

class TapWaits : public TapThread {};

TEST_F(TapWaits, StableWithBudgetZeroLooksOnce) {
  state.tap_running = true;
  state.tap_enabled = true;
  EXPECT_TRUE(wait_until_tap_stable(world.tap, 0));
  state.tap_enabled = false;
  EXPECT_FALSE(wait_until_tap_stable(world.tap, 0));
  EXPECT_EQ(now(), 0ms);
  EXPECT_EQ(capture.texts(kTarget).back(), line("event tap not stable within budget budget_ms=0 stable_for_ms=400"));
}

TEST_F(TapWaits, StableAfter400MsAndAFlipStartsThePeriodAgain) {
  state.tap_running = true;
  state.tap_enabled = true;
  EXPECT_TRUE(wait_until_tap_stable(world.tap, 3));
  EXPECT_EQ(now(), 400ms);

  world.desktop.clock.at(600ms, [&] { state.tap_running = false; });
  world.desktop.clock.at(660ms, [&] { state.tap_running = true; });
  EXPECT_TRUE(wait_until_tap_stable(world.tap, 3));
  EXPECT_EQ(now(), 400ms + 700ms);  // stable again from the poll at 700 ms
}

// The system disables the running tap during the wait: the next poll enables it again, and the
// wait answers once it has held for 400 ms from then.
TEST_F(TapWaits, ATapTheSystemDisabledIsReenabledByThePollAndThenHolds) {
  os::Tap handle = taps.create_keyboard_tap(os::TapLocation::session, [](const os::TapEvent&) {
    return os::TapVerdict::pass;
  });
  world.with_registration([&](TapRegistration& r) { r.tap = handle; });
  state.tap_running = true;
  state.tap_enabled = true;
  world.desktop.clock.at(120ms, [&] { state.tap_enabled = false; });
  EXPECT_TRUE(wait_until_tap_stable(world.tap, 3));
  EXPECT_EQ(now(), 200ms + 400ms);  // enabled again by the poll at 150 ms, stable from the next
  EXPECT_TRUE(state.tap_enabled);
}

TEST_F(TapWaits, NeverStableGivesUpAfterTheBudget) {
  EXPECT_FALSE(wait_until_tap_stable(world.tap, 2));
  EXPECT_EQ(now(), 2000ms);
  EXPECT_EQ(capture.texts(kTarget).back(), line("event tap not stable within budget budget_ms=2000 stable_for_ms=400"));
}

// The program stopping ends either wait where it is, without the budget's warning.
TEST_F(TapWaits, StoppingEndsTheWaitsAtOnce) {
  world.desktop.clock.at(1000ms, [&] { world.workers.request_stop(); });
  EXPECT_FALSE(wait_until_tap_stable(world.tap, 3));
  EXPECT_EQ(now(), 1000ms);
  EXPECT_FALSE(wait_for_tap_rebuild(world.tap, 0));
  EXPECT_EQ(now(), 1000ms);
  for (const std::string& text : capture.texts(kTarget)) EXPECT_EQ(text.find("within budget"), std::string::npos);
}

TEST_F(TapWaits, RebuildWaitsForANewerEpochToHold400Ms) {
  state.tap_running = true;
  state.tap_enabled = true;
  state.tap_epoch = 3;
  const std::uint64_t before = restart_event_tap(world.tap);
  EXPECT_EQ(before, 3u);
  EXPECT_FALSE(state.tap_running);
  EXPECT_TRUE(state.tap_wake);
  world.desktop.clock.at(100ms, [&] {
    state.tap_epoch = 4;
    state.tap_running = true;
    state.tap_enabled = true;
  });
  EXPECT_TRUE(wait_for_tap_rebuild(world.tap, before));
  EXPECT_EQ(now(), 500ms);
  EXPECT_EQ(capture.texts(kTarget).back(), line("event tap rebuilt after restart epoch=4 elapsed_ms=500"));

  // A flicker of the new tap during its stable period starts the period again.
  world.desktop.clock.at(500ms + 200ms, [&] { state.tap_epoch = 5; });
  world.desktop.clock.at(500ms + 310ms, [&] { state.tap_enabled = false; });
  world.desktop.clock.at(500ms + 340ms, [&] { state.tap_enabled = true; });
  EXPECT_TRUE(wait_for_tap_rebuild(world.tap, 4));
  EXPECT_EQ(now(), 500ms + 350ms + 400ms);  // stable again from the poll at 350 ms
  state.tap_epoch = 4;

  EXPECT_FALSE(wait_for_tap_rebuild(world.tap, 4));
  EXPECT_EQ(now(), 1250ms + 5000ms);
  EXPECT_EQ(capture.texts(kTarget).back(),
            line("event tap not rebuilt within budget epoch_before=4 epoch_now=4 budget_ms=5000"));
}

TEST(TapControls, WorkWithoutAThread) {
  TapWorld world;
  log::ScopedCapture capture;
  set_cmd_tab_armed(world.tap, true);
  EXPECT_TRUE(world.tap.state.cmd_tab_armed);
  reenable_event_tap(world.tap);
  EXPECT_FALSE(world.tap.state.tap_enabled);
  EXPECT_EQ(restart_event_tap(world.tap), 0u);
  EXPECT_TRUE(world.tap.state.tap_wake);
  EXPECT_EQ(capture.texts(kTarget)[0], line("cmd+tab intercept armed armed=true"));
}

TEST(TapThreadStart, FailsWhenTheThreadCannotBeStarted) {
  TapWorld world;
  world.threads.refuse = true;
  auto started = start_event_tap_thread(world.tap, world.app, world.state->intercept_cmd_tab);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "spawn event tap thread");
}

// The whole road on real threads: a Cmd+Tab injected into the desktop reaches the callback on the
// tap thread, is deleted, and the delivery worker asks the shell for the overlay and sends
// trigger_overlay; a restart then builds the next tap.
TEST(TapThreadLive, CmdTabReachesTheCallbackOnTheTapThreadAndTriggersTheOverlay) {
  testing_support::TapWorldOf<testing_support::JoiningThreads> world;
  sim::SimEventTaps& taps = world.desktop.taps;
  ASSERT_TRUE(start_event_tap_thread(world.tap, world.app, world.state->intercept_cmd_tab));
  set_cmd_tab_armed(world.tap, true);
  ASSERT_TRUE(taps.wait_until_running(10s));

  taps.inject(testing_support::flags_changed(os::kCommandFlag));
  taps.inject(key_down(kKeyTab, os::kCommandFlag));
  ASSERT_TRUE(taps.wait_until_delivered(10s));
  const auto deliveries = taps.deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_TRUE(deliveries[0].reached_applications);
  EXPECT_FALSE(deliveries[1].reached_applications);
  EXPECT_EQ(deliveries[1].thread, world.threads.id_of(kEventTapThreadName));
  EXPECT_EQ(world.tap.state.tap_cmd_tab_count, 1u);

  const std::uint64_t before = restart_event_tap(world.tap);
  ASSERT_TRUE(taps.wait_until_running(10s));
  // The stop returns once the thread has ended, so the process owner may tear down what it uses.
  const std::shared_ptr<TapThreadShared> shared = world.tap.thread.get();
  stop_event_tap_thread(world.tap);
  {
    std::lock_guard lock(shared->life_mutex);
    EXPECT_TRUE(shared->ended);
  }
  // The delivery hands its copies of the trigger to the pages through the main thread, one at a
  // time, and shows the windows: this test's main thread takes them, then the program's stop ends
  // the delivery, which no page answers here.
  for (int turn = 0; turn < 10000 && (world.shell.events.empty() || world.shell.requests.empty()); ++turn) {
    world.shell.pump();
    std::this_thread::sleep_for(1ms);
  }
  world.workers.request_stop();
  world.threads.join_all();
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(world.tap.state.tap_epoch, 2u);

  world.shell.pump();
  ASSERT_FALSE(world.shell.events.empty());
  EXPECT_EQ(world.shell.events.front(),
            (std::pair<std::string, std::string>{"trigger_overlay", R"({"delivery":1,"mode":"focus","reverse":false})"}));
  EXPECT_EQ(world.shell.requests, (std::vector<std::string>{"take_keyboard", "show_overlay_windows click_through"}));
}

}  // namespace
}  // namespace korvanta
