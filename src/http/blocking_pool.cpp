#include "http/blocking_pool.h"

#include <pthread.h>

#include <exception>

#include "util/log.h"

namespace korvanta::http {

void name_current_thread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

BlockingPool::BlockingPool(std::string thread_name, std::size_t max_threads)
    : thread_name_(std::move(thread_name)), max_threads_(max_threads == 0 ? 1 : max_threads) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  queue_.push_back(std::move(task));
  // Every idle thread is already promised to an earlier queued task: start another one.
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { run_thread(); });
  }
  work_ready_.notify_one();
}

void BlockingPool::run_thread() {
  name_current_thread(thread_name_);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log::error(log::kHttpRequestTarget, "a blocking task failed with an exception", {{"error", e.what()}});
    } catch (...) {
      log::error(log::kHttpRequestTarget, "a blocking task failed with an exception");
    }
    lock.lock();
  }
}

void BlockingPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    threads.swap(threads_);
  }
  work_ready_.notify_all();
  for (auto& thread : threads) thread.join();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace korvanta::http
