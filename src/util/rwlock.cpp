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

}  // namespace korvanta
