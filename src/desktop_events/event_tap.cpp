/*
 * Runs the keyboard event tap on a thread of its own and keeps rebuilding it. Each pass waits for
 * Input Monitoring, creates a session tap (or a HID tap when that fails), publishes its run loop
 * and handle, runs the loop, then withdraws and releases them. Other threads steer it through
 * shared state: tap_wake cuts waits short, tap_epoch counts each tap that came up, and the
 * registration and thread slots let restart, re-enable and stop calls reach the live tap and loop.
 * The wait functions poll these until the tap has stayed up for kTapStablePeriod or a budget runs
 * out.
 */
#include "desktop_events/event_tap.h"

#include "desktop_events/key_routing.h"
#include "platform/os/platform.h"
#include "util/log.h"

namespace korvanta {

namespace {

using std::chrono::milliseconds;

constexpr const char* kTarget = "korvanta_lib::platform::macos::event_tap";
// Pause after missing access or a failed creation before trying again.
constexpr milliseconds kRetryWait{2000};
// Pause before rebuilding after the run loop ended without shutdown.
constexpr milliseconds kRebuildPause{100};
constexpr milliseconds kWaitStep{100};
constexpr milliseconds kStablePoll{50};
constexpr milliseconds kRebuildPoll{25};
constexpr std::chrono::seconds kRebuildBudget{5};
// How long tearing down waits for the tap thread to end; measured on the real clock, as the
// process's own clock may be going away with it.
constexpr std::chrono::seconds kStopBudget{2};

os::Clock& clock() { return *os::platform().clock; }

bool has_listen_access() { return os::platform().input_monitoring->listen_access() == os::ListenAccess::granted; }

// Sleeps up to `duration` in steps of at most 100 ms; a set `tap_wake` (consumed here) ends it early.
void interruptible_wait(EventTapState& state, milliseconds duration) {
  const auto deadline = clock().now() + duration;
  while (true) {
    const auto left = deadline - clock().now();
    // Time is checked first, so a zero duration returns without consuming a pending wake.
    if (left <= os::Clock::Instant::duration::zero()) return;
    // exchange clears the wake, so one request ends only one wait.
    if (state.tap_wake.exchange(false)) return;
    // Never sleeps past the step or the deadline: with 2000 ms left it sleeps 100 ms, with 30 ms
    // left it sleeps 30 ms.
    clock().sleep_for(std::min<std::chrono::nanoseconds>(left, kWaitStep));
  }
}

void clear_flags(EventTapState& state) {
  state.tap_running = false;
  state.tap_enabled = false;
}

// Up only while the run loop runs and the tap is enabled.
bool tap_up(const EventTapState& state) { return state.tap_running && state.tap_enabled; }

void set_registered_tap(EventTap& tap, os::Tap handle) {
  auto registration = tap.registration.lock();
  if (*registration) (*registration)->tap = std::move(handle);
}

// Stops the tap thread's run loop, also one that has not begun to run. Takes the slot mutex, then
// the TapThreadShared mutex.
void stop_run_loop(EventTap& tap) {
  auto slot = tap.thread.lock();
  // No thread slot means start_event_tap_thread never ran.
  if (!*slot) return;
  auto loop = (*slot)->run_loop.lock();
  if (*loop) os::platform().event_taps->stop(*loop);
}

// Measures how long a condition has held without a break, poll by poll.
class StablePeriod {
 public:
  // The time the condition has held at this poll; zero when it does not hold.
  os::Clock::Instant::duration observe(bool holds, os::Clock::Instant now) {
    if (!holds) {
      holding_ = false;
      return {};
    }
    // The measurement restarts at the first holding poll after a break; polls holding at 0, 50 and
    // 100 ms give 0, 50 and 100 ms.
    if (!holding_) since_ = now;
    holding_ = true;
    return now - since_;
  }

 private:
  bool holding_ = false;
  os::Clock::Instant since_{};
};

}  // namespace

Status start_event_tap_thread(EventTap& tap, TapApp app, std::shared_ptr<std::atomic<bool>> intercept_enabled) {
  auto shared = std::make_shared<TapThreadShared>();
  // Both slots are filled before the thread exists, so stop or restart calls made right away find
  // them.
  tap.thread.set(shared);
  tap.registration.set(TapRegistration{std::move(app), std::move(intercept_enabled), nullptr, false, false, false});
  // The thread holds `tap` by reference; stop_event_tap_thread waits for it to end, up to
  // kStopBudget.
  if (!os::platform().threads->spawn(kEventTapThreadName, [&tap, shared] { run_event_tap_thread(tap, shared); })) {
    // The thread slot stays set; a later stop sees a thread that never started and returns without
    // waiting.
    return fail("spawn event tap thread");
  }
  return {};
}

void stop_event_tap_thread(EventTap& tap) {
  std::shared_ptr<TapThreadShared> shared;
  {
    auto slot = tap.thread.lock();
    if (!*slot) return;
    shared = *slot;
    // Set before the wake and the loop stop, so the pass they end sees it and returns shut_down.
    shared->shutdown = true;
  }
  tap.state.tap_wake = true;
  stop_run_loop(tap);
  // A thread that has not begun yet sees the shutdown first and touches nothing else.
  std::unique_lock lock(shared->life_mutex);
  // Waits only while the thread has begun and not ended; after kStopBudget it warns and returns
  // without the thread having ended.
  if (!shared->life_changed.wait_for(lock, kStopBudget,
                                     [&] { return !shared->started || shared->ended; })) {
    log::warn(kTarget, "event tap thread did not end in time");
  }
}

void run_event_tap_thread(EventTap& tap, const std::shared_ptr<TapThreadShared>& shared) {
  {
    std::lock_guard lock(shared->life_mutex);
    shared->started = true;
  }
  // Every outcome except shut_down has already waited or slept, so this loop does not spin.
  while (run_event_tap_pass(tap, *shared) != TapPass::shut_down) {
  }
  std::lock_guard lock(shared->life_mutex);
  shared->ended = true;
  shared->life_changed.notify_all();
}

TapPass run_event_tap_pass(EventTap& tap, TapThreadShared& shared) {
  // A thread that begins after stop was requested creates no tap.
  if (shared.shutdown) return TapPass::shut_down;
  EventTapState& state = tap.state;
  if (!has_listen_access()) {
    log::warn(kTarget, "Waiting for Input Monitoring before creating CGEventTap…");
    // The flags drop so waiters do not count a tap that cannot exist.
    clear_flags(state);
    interruptible_wait(state, kRetryWait);
    return TapPass::no_listen_access;
  }

  os::EventTaps& taps = *os::platform().event_taps;
  auto callback = [&tap](const os::TapEvent& event) { return event_tap_callback(tap, event); };
  const char* tap_kind = "session";
  os::Tap handle = taps.create_keyboard_tap(os::TapLocation::session, callback);
  // Falls back to a HID-level tap when no session tap can be made.
  if (!handle) {
    tap_kind = "hid";
    handle = taps.create_keyboard_tap(os::TapLocation::hid, callback);
  }
  if (!handle) {
    log::error(kTarget,
               "CGEventTapCreate failed — will retry. Confirm Korvanta is enabled under Input Monitoring (toggle "
               "off/on after rebuilds).");
    clear_flags(state);
    interruptible_wait(state, kRetryWait);
    return TapPass::create_failed;
  }

  // The run loop is known to restart_event_tap before the tap is, so a restart that sees this tap
  // always reaches its run loop, even before the loop runs.
  const os::RunLoop loop = taps.current_run_loop();
  shared.run_loop.set(loop);
  set_registered_tap(tap, handle);

  os::RunLoopSource source = taps.create_run_loop_source(handle);
  if (!source) {
    log::error(kTarget, "CFMachPortCreateRunLoopSource failed — retrying");
    // Withdraws what was published so restart and re-enable calls do not reach a tap without a
    // source.
    set_registered_tap(tap, nullptr);
    shared.run_loop.set(nullptr);
    handle.reset();
    state.tap_enabled = false;
    // Sleeps the full retry wait on the clock; tap_wake does not cut it short.
    clock().sleep_for(kRetryWait);
    return TapPass::source_failed;
  }

  taps.add_source(loop, source);
  taps.enable_tap(handle, true);
  state.tap_running = true;
  state.tap_enabled = true;
  // fetch_add returns the old count, so the first tap gets epoch 1; wait_for_tap_rebuild looks for
  // a value above its saved one.
  const std::uint64_t epoch = state.tap_epoch.fetch_add(1) + 1;
  log::info(kTarget, "CGEventTap running for Cmd+Tab interception", {{"tap_kind", tap_kind}, {"epoch", epoch}});

  // Blocks until the loop is stopped, for example by stop_run_loop.
  taps.run(loop);

  clear_flags(state);
  const bool stopping = shared.shutdown;
  if (!stopping) log::warn(kTarget, "CGEventTap runloop exited — restarting");
  // The loop and tap are withdrawn before the source and handle are released, in reverse of setup.
  shared.run_loop.set(nullptr);
  set_registered_tap(tap, nullptr);
  taps.remove_source(loop, source);
  source.reset();
  handle.reset();
  if (stopping) return TapPass::shut_down;
  // A wake set by restart_event_tap ends this pause at once, so the rebuild starts without delay.
  interruptible_wait(state, kRebuildPause);
  return TapPass::run_loop_ended;
}

void set_cmd_tab_armed(EventTap& tap, bool armed) {
  tap.state.cmd_tab_armed = armed;
  log::info(kTarget, "cmd+tab intercept armed", {{"armed", armed}});
}

void kick_event_tap(EventTap& tap) {
  const bool access = has_listen_access();
  tap.state.tap_wake = true;
  log::info(kTarget, "event tap status (kick)",
            {{"has_listen_access", access},
             {"tap_running", tap.state.tap_running.load()},
             {"tap_enabled", tap.state.tap_enabled.load()}});
  reenable_event_tap(tap);
}

bool reenable_event_tap(EventTap& tap) {
  auto registration = tap.registration.lock();
  // False without a registration or while no tap is published, such as between passes.
  if (!*registration || !(*registration)->tap) return false;
  os::platform().event_taps->enable_tap((*registration)->tap, true);
  tap.state.tap_enabled = true;
  return true;
}

bool wait_until_tap_stable(EventTap& tap, std::uint64_t budget_seconds) {
  EventTapState& state = tap.state;
  kick_event_tap(tap);
  const auto start = clock().now();
  StablePeriod stable;
  // Compares whole elapsed seconds: budget 2 polls until 2 s have fully passed, and budget 0 skips
  // the loop.
  while (static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(clock().now() - start).count()) <
         budget_seconds) {
    // Needs the tap held up without a break for kTapStablePeriod; tap_up is read again since the
    // flags may have dropped meanwhile.
    if (stable.observe(tap_up(state), clock().now()) >= kTapStablePeriod && tap_up(state)) return true;
    // Each poll wakes the tap thread's waits and re-enables a registered tap.
    state.tap_wake = true;
    reenable_event_tap(tap);
    // False when the program is stopping.
    if (!tap.workers.sleep_for(kStablePoll)) return false;
  }
  // Past the budget, a tap that is up right now still counts, even if not yet stable.
  if (tap_up(state)) return true;
  log::warn(kTarget, "event tap not stable within budget",
            {{"budget_ms", budget_seconds * 1000}, {"stable_for_ms", kTapStablePeriod.count()}});
  return false;
}

std::uint64_t restart_event_tap(EventTap& tap) {
  EventTapState& state = tap.state;
  const std::uint64_t epoch_before = state.tap_epoch;
  {
    auto registration = tap.registration.lock();
    if (*registration && (*registration)->tap) {
      // Disabled and unregistered under the registration lock, so reenable_event_tap cannot turn
      // this tap back on.
      os::platform().event_taps->enable_tap((*registration)->tap, false);
      (*registration)->tap = nullptr;
    }
  }
  // Cleared here so waiters stop counting the old tap at once, before its pass sees the loop end.
  clear_flags(state);
  state.tap_wake = true;
  // The pass then tears down and, without shutdown, builds a new tap that raises the epoch.
  stop_run_loop(tap);
  log::info(kTarget, "event tap restart requested", {{"epoch_before", epoch_before}});
  return epoch_before;
}

bool wait_for_tap_rebuild(EventTap& tap, std::uint64_t epoch_before) {
  EventTapState& state = tap.state;
  state.tap_wake = true;
  const auto start = clock().now();
  StablePeriod stable;
  while (true) {
    if (clock().now() - start >= kRebuildBudget) {
      log::warn(kTarget, "event tap not rebuilt within budget",
                {{"epoch_before", epoch_before},
                 {"epoch_now", state.tap_epoch.load()},
                 {"budget_ms", std::chrono::duration_cast<milliseconds>(kRebuildBudget).count()}});
      return false;
    }
    // Only an up tap with a higher epoch counts: with epoch_before 3, epoch 4 or later is needed.
    const bool newer = state.tap_epoch > epoch_before && tap_up(state);
    if (stable.observe(newer, clock().now()) >= kTapStablePeriod && tap_up(state)) {
      log::info(kTarget, "event tap rebuilt after restart",
                {{"epoch", state.tap_epoch.load()},
                 {"elapsed_ms", std::chrono::duration_cast<milliseconds>(clock().now() - start).count()}});
      return true;
    }
    // Waking each poll makes a pass waiting for access or after a failure try again at once.
    state.tap_wake = true;
    if (!tap.workers.sleep_for(kRebuildPoll)) return false;
  }
}

}  // namespace korvanta
