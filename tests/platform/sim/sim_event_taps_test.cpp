/*
 * Exercises the simulated event taps and clock. SimEventTaps holds events until a run loop runs,
 * passes each through the enabled taps, and records every delivery and a journal of calls;
 * creation failures and listen access can be scripted. SimClock runs scheduled actions in time
 * order as time is moved forward.
 */
#include "platform/sim/sim_event_taps.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_time.h"

namespace korvanta::sim {
namespace {

using namespace std::chrono_literals;

// A key-down event for the given code, with its remaining field zero.
os::TapEvent key(std::uint16_t code) { return {os::TapEventType::key_down, code, 0}; }

TEST(SimEventTaps, ARunLoopDeliversQueuedKeysToItsEnabledTapsUntilTornDown) {
  SimEventTaps taps;
  std::vector<os::TapEvent> seen;
  os::Tap tap = taps.create_keyboard_tap(os::TapLocation::session, [&](const os::TapEvent& event) {
    seen.push_back(event);
    // Removing key 48 keeps that event from reaching applications; every other event passes.
    return event.key_code == 48 ? os::TapVerdict::remove : os::TapVerdict::pass;
  });
  // No run loop exists yet, so the key stays queued until a run delivers it.
  taps.inject(key(0));  // waits for a run loop
  const os::RunLoop loop = taps.current_run_loop();
  EXPECT_EQ(loop, taps.current_run_loop());
  taps.add_source(loop, taps.create_run_loop_source(tap));
  taps.post_keyboard_event(key(48));
  // The tap is told it was disabled, which becomes seen[2]; after that it sees no keys.
  taps.disable_taps(os::TapEventType::disabled_by_user_input);
  taps.inject(key(48));  // the disabled tap does not see it
  taps.tear_down_taps();
  // This single run delivers everything queued, in order, even though the taps were torn down
  // before it began.
  taps.run(loop);

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].type, os::TapEventType::disabled_by_user_input);
  const auto deliveries = taps.deliveries();
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_TRUE(deliveries[0].reached_applications);
  EXPECT_FALSE(deliveries[1].reached_applications);
  // The third delivery is the key injected after the disable: no tap removed it, so it reached
  // applications.
  EXPECT_TRUE(deliveries[2].reached_applications);
  EXPECT_EQ(taps.queued(), 0u);

  // Torn down: a run with no source left returns at once.
  taps.run(loop);
  EXPECT_EQ(taps.journal().back(), "run ended");
}

TEST(SimEventTaps, AStopBeforeTheRunIsKeptForIt) {
  SimEventTaps taps;
  os::Tap tap = taps.create_keyboard_tap(os::TapLocation::hid, [](const os::TapEvent&) { return os::TapVerdict::pass; });
  const os::RunLoop loop = taps.current_run_loop();
  taps.add_source(loop, taps.create_run_loop_source(tap));
  // A stop requested before the run is kept, so the run ends at once without delivering anything
  // and the injected key stays queued.
  taps.stop(loop);
  taps.inject(key(0));
  taps.run(loop);
  EXPECT_EQ(taps.queued(), 1u);
  EXPECT_EQ(taps.journal(), (std::vector<std::string>{"create hid 1", "source 1", "add 1", "stop", "run", "run stopped"}));
}

TEST(SimEventTaps, ScriptedFailures) {
  SimEventTaps taps;
  // Failure is scripted per location: session creation fails, while hid still works.
  taps.fail_create(os::TapLocation::session, true);
  EXPECT_EQ(taps.create_keyboard_tap(os::TapLocation::session, {}), nullptr);
  os::Tap tap = taps.create_keyboard_tap(os::TapLocation::hid, {});
  // fail_sources(1) fails only the next source creation, so the second attempt succeeds.
  taps.fail_sources(1);
  EXPECT_EQ(taps.create_run_loop_source(tap), nullptr);
  EXPECT_NE(taps.create_run_loop_source(tap), nullptr);
  // Listen access starts as granted until set otherwise.
  EXPECT_EQ(taps.listen_access(), os::ListenAccess::granted);
  taps.set_listen_access(os::ListenAccess::denied);
  EXPECT_EQ(taps.listen_access(), os::ListenAccess::denied);
}

TEST(SimClock, ScheduledActionsRunWhenTimePassesThemInOrder) {
  SimClock clock;
  std::vector<std::string> ran;
  // at takes a time measured from the clock's start, not a delay, so the nested 60ms action
  // scheduled at 50ms runs at 60, not 110. elapsed counts nanoseconds, and dividing by 1'000'000
  // gives milliseconds.
  clock.at(150ms, [&] { ran.push_back("b@" + std::to_string(clock.elapsed().count() / 1'000'000)); });
  clock.at(50ms, [&] {
    ran.push_back("a@" + std::to_string(clock.elapsed().count() / 1'000'000));
    clock.at(60ms, [&] { ran.push_back("nested@" + std::to_string(clock.elapsed().count() / 1'000'000)); });
  });
  clock.at(150ms, [&] { ran.push_back("c"); });
  // sleep_for moves time 100ms ahead and runs every action due by then, including one scheduled by
  // another action along the way.
  clock.sleep_for(100ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@50", "nested@60"}));
  clock.advance(100ms);
  // The two actions at 150ms run in the order they were scheduled, and time ends at 200ms.
  EXPECT_EQ(ran, (std::vector<std::string>{"a@50", "nested@60", "b@150", "c"}));
  EXPECT_EQ(clock.elapsed(), 200ms);
}

}  // namespace
}  // namespace korvanta::sim
