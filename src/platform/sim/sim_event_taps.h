#pragma once
// The simulated desktop's keyboard taps and run loops. A run loop is a small queue with a stop flag:
// key events (injected by tests or posted through the seam) wait in one queue until a run loop that
// holds an enabled tap's source runs; it hands each event to its taps' callbacks on its own thread
// and records whether the event reached the applications. Tests also queue the system's own acts:
// disabling every tap (the callback hears why) and tearing the taps down (their run loops end).
// Taps, sources and run loops are journalled; each thread has one run loop for its whole life.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/event_taps.h"

namespace korvanta::sim {

class SimEventTaps final : public os::EventTaps, public os::InputMonitoring {
 public:
  // --- Scripting ---------------------------------------------------------------------------------
  void set_listen_access(os::ListenAccess access);
  // Creating a tap at this location fails (or works again).
  void fail_create(os::TapLocation location, bool fails);
  // The next `count` run-loop sources cannot be made.
  void fail_sources(int count);
  // Runs `action` once, on the calling thread, when the next run-loop source is asked for (before
  // it is made): a point between a tap's creation and the run of its loop.
  void on_next_source(std::function<void()> action);
  // Queues a key event for the taps.
  void inject(const os::TapEvent& event);
  // Queues the system disabling every enabled tap of the running loop; `reason` is
  // disabled_by_timeout or disabled_by_user_input.
  void disable_taps(os::TapEventType reason);
  // Queues the system tearing down the taps of the running loop: their sources leave it, so it ends.
  void tear_down_taps();

  // --- Reading back ------------------------------------------------------------------------------
  struct Delivery {
    os::TapEvent event;
    bool reached_applications = true;  // false: a callback deleted it
    std::thread::id thread;            // the thread whose run loop delivered it
  };
  std::vector<Delivery> deliveries() const;
  // "create session 1", "create hid failed", "enable 1 true", "source 1", "source failed",
  // "add 1", "remove 1", "run", "stop", "run ended", "run stopped", in call order.
  std::vector<std::string> journal() const;
  void clear_journal();
  std::size_t queued() const;
  // The key events still waiting in the queue, oldest first (the system's acts left out).
  std::vector<os::TapEvent> queued_keys() const;
  // For tests with real threads: wait, at most `timeout` of real time, until a run loop runs an
  // enabled tap, or until every queued event has been handled. False on time-out.
  bool wait_until_running(std::chrono::milliseconds timeout);
  bool wait_until_delivered(std::chrono::milliseconds timeout);

  // --- Seam --------------------------------------------------------------------------------------
  os::ListenAccess listen_access() override;
  os::Tap create_keyboard_tap(os::TapLocation location, os::TapCallback callback) override;
  void enable_tap(const os::Tap& tap, bool enabled) override;
  os::RunLoopSource create_run_loop_source(const os::Tap& tap) override;
  os::RunLoop current_run_loop() override;
  void add_source(const os::RunLoop& loop, const os::RunLoopSource& source) override;
  void remove_source(const os::RunLoop& loop, const os::RunLoopSource& source) override;
  void run(const os::RunLoop& loop) override;
  void stop(const os::RunLoop& loop) override;
  void post_keyboard_event(const os::TapEvent& event) override;

 private:
  struct SimTap;
  struct SimSource;
  struct SimLoop;
  enum class Act { key, disable, tear_down };
  struct Entry {
    Act act = Act::key;
    os::TapEvent event;
  };

  void queue(Entry entry);
  bool runs_enabled_tap() const;
  // Handles one queued entry for `loop`; unlocks `lock` around every callback.
  void handle_entry(const Entry& entry, SimLoop& loop, std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  os::ListenAccess access_ = os::ListenAccess::granted;
  bool fail_session_ = false;
  bool fail_hid_ = false;
  int failing_sources_ = 0;
  std::function<void()> on_next_source_;
  int next_id_ = 1;
  std::map<std::thread::id, std::shared_ptr<SimLoop>> loops_;
  std::deque<Entry> queue_;
  bool handling_ = false;
  std::vector<Delivery> deliveries_;
  std::vector<std::string> journal_;
};

}  // namespace korvanta::sim
