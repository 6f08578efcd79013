#pragma once
// The program's short-lived worker threads and the signal that the program is stopping.
//
// Every worker the program starts (trigger delivery, the overlay's hide, key events sent to the
// pages, the first-run arm, the menu-bar helper's start) goes through one Workers owned by the
// process, and every long wait of theirs sleeps through it. Stopping raises the signal: no worker
// starts from then on, a worker spawned but not yet begun returns without running its body, and
// every wait made through it ends at once. join() then waits until each body that began has
// returned and let go of what it captured, so the process may tear down what they reach.
//
// Threads come from the installed spawner and time from the installed clock, so tests run workers
// when they choose and on virtual time.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace korvanta {

class Workers {
 public:
  Workers();
  // Stops and joins.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts `body` on a thread of its own. False when the program is stopping or no thread could be
  // started; the body then never runs.
  bool spawn(const std::string& name, std::function<void()> body);

  // Sleeps `duration` on the installed clock; false, at once, when the program is stopping.
  bool sleep_for(std::chrono::nanoseconds duration) const;
  // The same, but it also ends early (true then) as soon as `wake` is requested.
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token wake) const;
  bool stopping() const;
  std::stop_token stop_token() const;

  // Raises the stopping signal.
  void request_stop();
  // Raises the signal, then waits until every body that began has returned.
  void join();

 private:
  // Shared with every spawned thread, so a thread that begins after the process owner has gone
  // still finds it.
  struct Shared {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
    bool stopping = false;
    std::stop_source stop;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvanta
