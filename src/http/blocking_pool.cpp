/*
 * Runs blocking tasks on at most a capped number of threads. A spawned task goes to an idle
 * worker, else to a new thread while under the cap, else to a queue. Each worker runs its task,
 * drains the queue, then puts itself on the idle list and waits on its own mutex for a hand-off.
 * Shutdown stops new work, waits for threads still being created, drops queued tasks, wakes idle
 * workers with no task so they end, and joins every thread.
 */
#include "http/blocking_pool.h"

#include <pthread.h>

#include <exception>

#include "util/log.h"

namespace korvanta::http {

namespace {

// A failing task is logged and swallowed, so its worker's loop goes on to the next task.
void run_logged(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log::error(log::kHttpRequestTarget, "a blocking task failed with an exception", {{"error", e.what()}});
  } catch (...) {
    log::error(log::kHttpRequestTarget, "a blocking task failed with an exception");
  }
}

}  // namespace

void name_current_thread(const std::string& name) {
  // Only the first 15 characters are kept: a 20-character pool name loses its last 5.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

BlockingPool::BlockingPool(std::string thread_name, std::size_t max_threads, StartThread start_thread)
    : thread_name_(std::move(thread_name)),
      max_threads_(max_threads == 0 ? 1 : max_threads),
      start_thread_(start_thread ? std::move(start_thread)
                                 : [](std::function<void()> run) { return std::thread(std::move(run)); }) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    // The task goes into the worker's slot before the hand-off; the worker reads it only after its
    // wait returns.
    worker->task = std::move(task);
    lock.unlock();
    hand_off(*worker);
    return;
  }
  if (workers_.size() < max_threads_) {
    // The worker takes its place (and counts against the cap) now; its thread is created with the
    // lock released and handed over under it, where shutdown reads it. Shutdown waits for it.
    Worker& worker = *workers_.emplace_back(std::make_unique<Worker>());
    worker.task = std::move(task);
    ++starting_;
    lock.unlock();
    std::thread thread;
    std::exception_ptr failure;
    try {
      thread = start_thread_([this, &worker] { run_thread(worker); });
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // When creating the thread threw, the worker leaves the list and no longer counts against the
    // cap; its task is dropped and the exception reaches the caller.
    if (failure) {
      std::erase_if(workers_, [&worker](const auto& w) { return w.get() == &worker; });
    } else {
      worker.thread = std::move(thread);
    }
    // The last creation to finish wakes a shutdown waiting for every worker's thread to be stored.
    if (--starting_ == 0) started_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return;
  }
  // No idle worker and the cap reached: a busy worker takes it once its own task ends.
  queue_.push_back(std::move(task));
}

void BlockingPool::hand_off(Worker& worker) {
  {
    std::lock_guard lock(worker.mutex);
    worker.handed = true;
  }
  worker.wake.notify_one();
}

void BlockingPool::await_hand_off(Worker& self) {
  std::unique_lock lock(self.mutex);
  // The flag catches a hand-off made before the wait began; clearing it makes the next wait block
  // again.
  self.wake.wait(lock, [&] { return self.handed; });
  self.handed = false;
}

void BlockingPool::run_thread(Worker& self) {
  name_current_thread(thread_name_);
  // The first task was put in the slot before the thread started.
  std::function<void()> task = std::move(self.task);
  for (;;) {
    run_logged(task);
    task = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (!queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
        continue;
      }
      idle_.push_back(&self);
    }
    await_hand_off(self);
    task = std::move(self.task);
    // Shutdown hands off without giving a task, so an empty slot ends the thread.
    if (!task) return;  // the pool is stopping
  }
}

void BlockingPool::shutdown() {
  std::vector<Worker*> idle;
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    // Waiting here means every thread being created is stored before the threads are gathered, so
    // none is left unjoined.
    started_.wait(lock, [this] { return starting_ == 0; });
    queue_.clear();
    idle.swap(idle_);
    for (auto& worker : workers_) {
      if (worker->thread.joinable()) threads.push_back(std::move(worker->thread));
    }
  }
  for (Worker* worker : idle) hand_off(*worker);
  // Joined outside the pool lock, since a busy worker takes it when its task ends.
  for (auto& thread : threads) thread.join();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace korvanta::http
