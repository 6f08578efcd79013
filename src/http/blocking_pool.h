#pragma once
// Threads for work that blocks: lock waits, Accessibility calls, child processes, file writes.
// A task never waits for a busy thread while the pool is below its cap: a new thread is started for
// it, so one long task cannot hold up a short one queued behind it. Threads stay for the life of the
// pool and take later tasks when idle.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvanta::http {

class BlockingPool {
 public:
  static constexpr std::size_t kDefaultMaxThreads = 512;

  explicit BlockingPool(std::string thread_name = "blocking", std::size_t max_threads = kDefaultMaxThreads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs the task on a pool thread. Tasks should not throw: an exception is logged and the thread
  // goes on, but whatever the task owed (an answer, say) is never given.
  void spawn(std::function<void()> task);

  // Joins every thread; queued tasks that no thread has taken yet are dropped. Called by the
  // destructor; spawning after it does nothing.
  void shutdown();

  std::size_t thread_count() const;

 private:
  void run_thread();

  const std::string thread_name_;
  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Names the calling thread. The OS name is cut to its 15-byte limit.
void name_current_thread(const std::string& name);

}  // namespace korvanta::http
