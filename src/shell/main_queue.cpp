/*
 * Keeps two stores under one mutex: a FIFO of work due now and a multimap of delayed work keyed by
 * due time. Work runs outside the lock, taken one item per locking, so it may post more; the
 * closed flag stops new posting and ends waiters.
 */
#include "shell/main_queue.h"

#include <atomic>

namespace korvanta::shell {

namespace {
// How often a bounded wait looks at its answer.
constexpr std::chrono::milliseconds kPollStep{1};
}  // namespace

MainQueue::MainQueue(os::Clock& clock, std::function<void()> wake)
    : clock_(clock), wake_(std::move(wake)), main_thread_(std::this_thread::get_id()) {}

void MainQueue::set_wake(std::function<void()> wake, std::function<void(std::chrono::milliseconds)> wake_after) {
  wake_ = std::move(wake);
  wake_after_ = std::move(wake_after);
}

void MainQueue::set_main_thread(std::thread::id id) {
  std::lock_guard lock(mutex_);
  main_thread_ = id;
}

bool MainQueue::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

void MainQueue::post(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  post_later(std::move(work));
}

void MainQueue::post_later(std::function<void()> work) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    was_empty = queue_.empty();
    queue_.push_back(std::move(work));
  }
  // Wakes only on the change from empty to not empty, and outside the lock, so a wake that posts
  // does not lock the mutex twice.
  if (was_empty && wake_) wake_();
}

void MainQueue::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    later_.emplace(clock_.now() + delay, std::move(work));
  }
  if (wake_after_) wake_after_(delay);
}

std::size_t MainQueue::drain() {
  std::size_t ran = 0;
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      // The queue is checked first on each round, so work queued by a running item runs before any
      // delayed item that is already due.
      if (!queue_.empty()) {
        work = std::move(queue_.front());
        queue_.pop_front();
      } else if (!later_.empty() && later_.begin()->first <= clock_.now()) {
        work = std::move(later_.begin()->second);
        later_.erase(later_.begin());
      } else {
        return ran;
      }
    }
    work();
    ++ran;
  }
}

void MainQueue::close() {
  // The dropped work is moved into locals declared before the lock, so it is destroyed only after
  // the mutex is released.
  std::deque<std::function<void()>> dropped;
  std::multimap<os::Clock::Instant, std::function<void()>> dropped_later;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(queue_);
  dropped_later.swap(later_);
}

std::size_t MainQueue::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool MainQueue::run_and_wait(std::function<void()> work, std::chrono::milliseconds timeout) {
  if (on_main_thread()) {
    work();
    return true;
  }
  // Shared, so the flag stays alive for work that finishes after a waiter has timed out and
  // returned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  post([done, work = std::move(work)] {
    work();
    done->store(true);
  });
  const auto deadline = clock_.now() + timeout;
  while (!done->load()) {
    // Polls every millisecond on the queue's clock; a close seen here ends the wait at once with
    // false.
    if (closed_ || clock_.now() >= deadline) return false;
    clock_.sleep_for(kPollStep);
  }
  return true;
}

}  // namespace korvanta::shell
