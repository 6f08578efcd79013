#pragma once
// The Cmd+Tab interceptor's keyboard tap: its process-wide state, the registration that the tap
// callback reads, the thread that owns the tap, and the controls with which the rest of the program
// arms, wakes, re-enables, tests and restarts it.
//
// The tap thread "korvanta-cgeventtap" waits for Input Monitoring, creates a tap (session, else
// HID), runs it on its own run loop and builds a new one whenever that loop ends. Each pass of its
// loop is one call of run_event_tap_pass, so tests drive it step by step on virtual time. Every wait
// runs on the installed clock; the interruptible waits end early when `tap_wake` is set.
//
// Locks: the tap mutex guards the registration and is held only briefly, never while waiting and
// never together with the thread slot's mutexes; restart_event_tap takes the slot mutex, then the
// TapThreadShared mutex. Only the tap thread releases a tap, after taking it out of the registration.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop_events/overlay/overlay_trigger.h"
#include "desktop_events/overlay/tap_app.h"
#include "platform/os/event_taps.h"
#include "util/result.h"
#include "util/rwlock.h"
#include "core/workers.h"

namespace korvanta {

// Counters and flags, all sequentially consistent.
struct EventTapState {
  std::atomic<bool> tap_running{false};  // a tap exists and its run loop runs
  std::atomic<bool> tap_enabled{false};  // the current tap is enabled
  std::atomic<bool> tap_wake{false};     // one-shot wake-up for the thread's interruptible waits
  std::atomic<std::uint64_t> tap_epoch{0};  // taps whose run loop has started; the newest tap's epoch
  std::atomic<bool> cmd_tab_armed{false};
  std::atomic<std::uint64_t> tap_callback_count{0};
  std::atomic<std::uint64_t> tap_cmd_tab_count{0};
  std::atomic<std::uint64_t> tap_cmd_tab_passthrough_count{0};
  // Successful window frame changes (counted by ax through a ScopedFrameCounter), zeroed by the
  // diagnostic route.
  std::atomic<std::uint64_t> tile_set_frame_count{0};
};

// What the callback reads, behind the tap mutex. The key bytes are false whenever one is stored.
struct TapRegistration {
  TapApp app;
  std::shared_ptr<std::atomic<bool>> intercept_enabled;  // the same flag object as AppState's
  os::Tap tap;  // the tap the thread runs now; null when none
  bool shift_down = false;
  bool swallow_tab = false;
  bool swallow_grave = false;
};

// Shared by the tap thread and restart_event_tap.
struct TapThreadShared {
  // The tap thread's run loop, present from the moment a tap is registered until its run ended, so
  // that a restart stops it even before it runs (the stop is then kept for the run).
  Locked<os::RunLoop> run_loop;
  std::atomic<bool> shutdown{false};
  // Whether the thread's body has begun and whether it has ended, behind `life_mutex`, so that a
  // stop can wait for it.
  std::mutex life_mutex;
  std::condition_variable life_changed;
  bool started = false;
  bool ended = false;
};

// The interceptor's process-wide state, held by the process owner. The trigger state is owned
// beside it and handed in, as the callback and the commands share it; so are the process's
// workers, whose stopping signal ends the wait operations early.
struct EventTap {
  EventTap(OverlayTriggerState& trigger, Workers& workers) : trigger(trigger), workers(workers) {}
  EventTap(const EventTap&) = delete;
  EventTap& operator=(const EventTap&) = delete;

  EventTapState state;
  OverlayTriggerState& trigger;
  Workers& workers;
  // Behind the tap mutex.
  Locked<std::optional<TapRegistration>> registration;
  // The current thread's shared record, behind the slot mutex.
  Locked<std::shared_ptr<TapThreadShared>> thread;
};
using RegistrationView = Locked<std::optional<TapRegistration>>::View;

inline constexpr const char* kEventTapThreadName = "korvanta-cgeventtap";
inline constexpr std::chrono::milliseconds kTapStablePeriod{400};

// Registers the application and the interception flag and starts the tap thread, which is never
// joined. Fails with "spawn event tap thread" when the thread cannot be started.
Status start_event_tap_thread(EventTap& tap, TapApp app, std::shared_ptr<std::atomic<bool>> intercept_enabled);
// Ends the tap thread and waits (at most 2 s) until a thread that has begun has ended, so that
// nothing it uses goes away under it: for tearing the process owner down and for tests.
void stop_event_tap_thread(EventTap& tap);

// How one pass of the tap thread ended.
enum class TapPass { no_listen_access, create_failed, source_failed, run_loop_ended, shut_down };
TapPass run_event_tap_pass(EventTap& tap, TapThreadShared& shared);
// The thread's body: passes until stop_event_tap_thread.
void run_event_tap_thread(EventTap& tap, const std::shared_ptr<TapThreadShared>& shared);

void set_cmd_tab_armed(EventTap& tap, bool armed);
// Wakes the thread's wait, logs the tap's status, then re-enables the tap.
void kick_event_tap(EventTap& tap);
// Re-enables the registered tap; false (and nothing done) when no tap is registered.
bool reenable_event_tap(EventTap& tap);
// True once the tap has been running and enabled for 400 ms without a break, within `budget_seconds`.
// False at once, without a warning, when the program is stopping; so for wait_for_tap_rebuild.
bool wait_until_tap_stable(EventTap& tap, std::uint64_t budget_seconds);
// Tears the current tap down so that the thread builds a new one; answers the epoch before.
std::uint64_t restart_event_tap(EventTap& tap);
// True once a tap newer than `epoch_before` has run enabled for 400 ms; false after 5 s.
bool wait_for_tap_rebuild(EventTap& tap, std::uint64_t epoch_before);

}  // namespace korvanta
