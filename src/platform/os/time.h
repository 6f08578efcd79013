#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace korvanta::os {

// Time as code under test sees it: a monotonic clock, wall-clock seconds and sleeping. Tests run on
// virtual time, so a wait of fifteen seconds costs them nothing.
class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual std::int64_t unix_seconds() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // Sleeps like sleep_for, but ends as soon as `stop` is requested: false when it was (also when it
  // already was on entry), true when the whole duration passed.
  virtual bool sleep_unless_stopped(std::chrono::nanoseconds duration, std::stop_token stop) = 0;
};

// Starting threads. `name` is the full name; the OS name is cut to its 15-byte limit.
class Threads {
 public:
  virtual ~Threads() = default;
  virtual bool spawn(const std::string& name, std::function<void()> body) = 0;
};

}  // namespace korvanta::os
