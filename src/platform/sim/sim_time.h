#pragma once
// Virtual time for tests: sleeping moves the clock forward at once and never blocks.
#include <atomic>

#include "platform/os/time.h"

namespace korvanta::sim {

class SimClock final : public os::Clock {
 public:
  Instant now() override;
  std::int64_t unix_seconds() override;
  void sleep_for(std::chrono::nanoseconds duration) override;

  void advance(std::chrono::nanoseconds duration);
  void set_unix_seconds(std::int64_t seconds) { unix_base_ = seconds; }
  std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(elapsed_ns_.load()); }

 private:
  std::atomic<std::int64_t> elapsed_ns_{0};
  std::atomic<std::int64_t> unix_base_{1'700'000'000};
};

// Runs every spawned body at once on the caller's thread, unless told to refuse.
class SimThreads final : public os::Threads {
 public:
  bool spawn(const std::string& name, std::function<void()> body) override;
  bool refuse = false;
};

}  // namespace korvanta::sim
