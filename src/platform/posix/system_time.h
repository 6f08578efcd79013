#pragma once
// Real time and real threads, for the running program.
#include "platform/os/time.h"

namespace korvanta::posix {

class SystemClock final : public os::Clock {
 public:
  Instant now() override;
  std::int64_t unix_seconds() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
  bool sleep_unless_stopped(std::chrono::nanoseconds duration, std::stop_token stop) override;
};

class SystemThreads final : public os::Threads {
 public:
  bool spawn(const std::string& name, std::function<void()> body) override;
};

// The OS allows a thread name of at most 15 bytes; longer names are cut, never split inside a
// UTF-8 sequence.
std::string os_thread_name(const std::string& full_name);

}  // namespace korvanta::posix
