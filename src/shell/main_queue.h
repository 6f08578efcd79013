#pragma once
// Work for the main thread. Posted work runs at once when posted on the main thread; from any
// other thread it is queued and runs in call order when the main thread drains the queue. Work
// posted for later runs at the first drain once its time has come on the queue's clock.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/os/time.h"

namespace korvanta::shell {

class MainQueue {
 public:
  // Bounded waits are measured on `clock`, which must outlive the queue. `wake` is called (from
  // the posting thread) whenever the queue goes from empty to not empty, so the event loop can
  // schedule a drain.
  explicit MainQueue(os::Clock& clock, std::function<void()> wake = {});

  // `wake_after` is called (from the posting thread) with the delay of each piece of work posted for
  // later, so the event loop can schedule a drain then.
  void set_wake(std::function<void()> wake, std::function<void(std::chrono::milliseconds)> wake_after = {});

  // The thread that constructs the queue is the main thread unless told otherwise.
  void set_main_thread(std::thread::id id);
  bool on_main_thread() const;

  void post(std::function<void()> work);
  // Always queues, also on the main thread: the work runs at the next drain.
  void post_later(std::function<void()> work);
  // Always queues: the work runs at the first drain once `delay` has passed on the queue's clock,
  // after the work queued before that drain. Dropped when the queue closes first.
  void post_after(std::chrono::milliseconds delay, std::function<void()> work);
  // Runs everything queued so far, and what that work posts, then the work posted for later whose
  // time has come, on the calling (main) thread. Returns how many items ran.
  std::size_t drain();
  std::size_t pending() const;

  // Runs `work` on the main thread and waits for it at most `timeout`, measured on the queue's
  // clock. On the main thread it runs at once. False when the wait timed out or the queue closed;
  // the work may still run later, so it must own what it touches.
  bool run_and_wait(std::function<void()> work, std::chrono::milliseconds timeout);

  // The main thread drains no more (its event loop has ended): work posted from then on is dropped,
  // and every wait for the main thread, also one under way, ends at once without an answer.
  void close();

 private:
  os::Clock& clock_;
  std::function<void()> wake_;  // set before other threads post
  std::function<void(std::chrono::milliseconds)> wake_after_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  // Work posted for later, by the time it is due (in posting order among equal times).
  std::multimap<os::Clock::Instant, std::function<void()>> later_;
  std::thread::id main_thread_;
  std::atomic<bool> closed_{false};
};

}  // namespace korvanta::shell
