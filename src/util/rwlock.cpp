#include "util/rwlock.h"

namespace korvanta {

void RwLock::lock_shared() {
  std::unique_lock guard(mutex_);
  readers_may_enter_.wait(guard, [&] { return !writer_active_ && waiting_writers_ == 0; });
  ++active_readers_;
}

bool RwLock::try_lock_shared() {
  std::lock_guard guard(mutex_);
  if (writer_active_ || waiting_writers_ > 0) return false;
  ++active_readers_;
  return true;
}

void RwLock::unlock_shared() {
  std::lock_guard guard(mutex_);
  if (--active_readers_ == 0 && waiting_writers_ > 0) writer_may_enter_.notify_one();
}

void RwLock::lock() {
  std::unique_lock guard(mutex_);
  ++waiting_writers_;
  writer_may_enter_.wait(guard, [&] { return !writer_active_ && active_readers_ == 0; });
  --waiting_writers_;
  writer_active_ = true;
}

bool RwLock::try_lock() {
  std::lock_guard guard(mutex_);
  if (writer_active_ || active_readers_ > 0) return false;
  writer_active_ = true;
  return true;
}

void RwLock::unlock() {
  std::lock_guard guard(mutex_);
  writer_active_ = false;
  if (waiting_writers_ > 0) {
    writer_may_enter_.notify_one();
  } else {
    readers_may_enter_.notify_all();
  }
}

// The wake-up is registered before the mutex is taken: a stop requested already runs it at once,
// here, and it takes the mutex itself.
bool RwLock::lock_shared(std::stop_token stop) {
  std::stop_callback wake(stop, [this] { wake_all(); });
  std::unique_lock guard(mutex_);
  readers_may_enter_.wait(guard, [&] { return stop.stop_requested() || (!writer_active_ && waiting_writers_ == 0); });
  if (stop.stop_requested()) return false;
  ++active_readers_;
  return true;
}

bool RwLock::lock(std::stop_token stop) {
  std::stop_callback wake(stop, [this] { wake_all(); });
  std::unique_lock guard(mutex_);
  ++waiting_writers_;
  writer_may_enter_.wait(guard, [&] { return stop.stop_requested() || (!writer_active_ && active_readers_ == 0); });
  --waiting_writers_;
  if (!stop.stop_requested()) {
    writer_active_ = true;
    return true;
  }
  // This writer leaves the line without the lock: whoever it held back may go on, and a wake-up
  // meant for the next writer that reached this one is passed on.
  if (!writer_active_ && active_readers_ == 0 && waiting_writers_ > 0) {
    writer_may_enter_.notify_one();
  } else if (!writer_active_ && waiting_writers_ == 0) {
    readers_may_enter_.notify_all();
  }
  return false;
}

void RwLock::wake_all() {
  // Taken and let go, so that no waiter is between its check and its sleep when it is woken.
  { std::lock_guard guard(mutex_); }
  writer_may_enter_.notify_all();
  readers_may_enter_.notify_all();
}

}  // namespace korvanta
