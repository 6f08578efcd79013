#pragma once
// Threads for work that blocks: lock waits, Accessibility calls, child processes, file writes.
// A task never waits for a busy thread while the pool is below its cap: a new thread is started for
// it, so one long task cannot hold up a short one queued behind it. Threads stay for the life of the
// pool and take later tasks when idle.
//
// A task goes straight to one idle thread, the one that became idle last (its stack and caches are
// the warmest), and wakes only that thread: idle threads do not race for a shared queue. A new
// thread is created outside the pool's lock, so other spawns never wait behind its creation.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvanta::http {

class BlockingPool {
 public:
  static constexpr std::size_t kDefaultMaxThreads = 512;
  // Creates a thread that runs the function; std::thread's constructor unless a test wants a say.
  using StartThread = std::function<std::thread(std::function<void()>)>;

  explicit BlockingPool(std::string thread_name = "blocking", std::size_t max_threads = kDefaultMaxThreads,
                        StartThread start_thread = nullptr);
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
  // One thread and the slot through which it is handed its next task.
  struct Worker {
    std::function<void()> task;  // filled while the thread is idle, before `handed` is raised
    std::mutex mutex;
    std::condition_variable wake;
    bool handed = false;  // a task (or, with an empty task, the stop) is waiting
    std::thread thread;
  };

  void run_thread(Worker& self);
  // Sleeps until the worker is handed something.
  static void await_hand_off(Worker& self);
  static void hand_off(Worker& worker);

  const std::string thread_name_;
  const std::size_t max_threads_;
  const StartThread start_thread_;
  mutable std::mutex mutex_;
  std::condition_variable started_;  // raised when no thread is being created any more
  std::size_t starting_ = 0;         // threads being created outside the lock
  std::deque<std::function<void()>> queue_;  // only when every thread is busy and the cap is reached
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;  // the last to become idle at the back
  bool stopping_ = false;
};

// Names the calling thread. The OS name is cut to its 15-byte limit.
void name_current_thread(const std::string& name);

}  // namespace korvanta::http
