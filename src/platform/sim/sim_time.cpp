#include "platform/sim/sim_time.h"

namespace korvanta::sim {

os::Clock::Instant SimClock::now() { return Instant{} + std::chrono::nanoseconds(elapsed_ns_.load()); }

std::int64_t SimClock::unix_seconds() {
  return unix_base_.load() + elapsed_ns_.load() / 1'000'000'000;
}

void SimClock::sleep_for(std::chrono::nanoseconds duration) { advance(duration); }

void SimClock::advance(std::chrono::nanoseconds duration) {
  if (duration.count() > 0) elapsed_ns_.fetch_add(duration.count());
}

bool SimThreads::spawn(const std::string&, std::function<void()> body) {
  if (refuse) return false;
  body();
  return true;
}

}  // namespace korvanta::sim
