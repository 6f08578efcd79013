#pragma once
// Virtual time for tests: sleeping moves the clock forward at once and never blocks. A test may
// schedule actions at points of virtual time; the sleep or advance that passes such a point stops
// there, runs the action on its own thread and then goes on.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "platform/os/time.h"

namespace korvanta::sim {

class SimClock final : public os::Clock {
 public:
  Instant now() override;
  std::int64_t unix_seconds() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
  // Stops at the scheduled action that requests the stop.
  bool sleep_unless_stopped(std::chrono::nanoseconds duration, std::stop_token stop) override;

  // Runs the actions due meanwhile; one that requests `stop` ends the advance where it ran.
  void advance(std::chrono::nanoseconds duration, std::stop_token stop = {});
  // Runs `action` once when the clock reaches `when` (time since the clock began); actions due at
  // the same time run in the order they were scheduled.
  void at(std::chrono::nanoseconds when, std::function<void()> action);
  void set_unix_seconds(std::int64_t seconds) { unix_base_ = seconds; }
  std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(elapsed_ns_.load()); }

 private:
  std::atomic<std::int64_t> elapsed_ns_{0};
  std::atomic<std::int64_t> unix_base_{1'700'000'000};
  std::mutex actions_mutex_;
  std::multimap<std::int64_t, std::function<void()>> actions_;
};

// Runs every spawned body at once on the caller's thread, unless told to refuse.
class SimThreads final : public os::Threads {
 public:
  bool spawn(const std::string& name, std::function<void()> body) override;
  bool refuse = false;
};

}  // namespace korvanta::sim
