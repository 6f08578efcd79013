/*
 * Drives virtual time: now and unix_seconds read one atomic nanosecond count, sleeps only advance
 * it, and advance moves that count to each scheduled action in turn, taking the action from the
 * map under the lock and running it afterwards.
 */
#include "platform/sim/sim_time.h"

#include <algorithm>

namespace korvanta::sim {

os::Clock::Instant SimClock::now() { return Instant{} + std::chrono::nanoseconds(elapsed_ns_.load()); }

std::int64_t SimClock::unix_seconds() {
  return unix_base_.load() + elapsed_ns_.load() / 1'000'000'000;
}

void SimClock::sleep_for(std::chrono::nanoseconds duration) { advance(duration); }

bool SimClock::sleep_unless_stopped(std::chrono::nanoseconds duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  advance(duration, stop);
  return !stop.stop_requested();
}

void SimClock::advance(std::chrono::nanoseconds duration, std::stop_token stop) {
  std::int64_t remaining = duration.count();
  while (remaining > 0 && !stop.stop_requested()) {
    std::function<void()> due;
    std::int64_t step = remaining;
    {
      std::lock_guard lock(actions_mutex_);
      if (!actions_.empty()) {
        // An action already overdue gives a negative gap, which is clamped to a zero step, so it
        // runs at once and time never goes back; for example elapsed 50, action at 30, 100 left:
        // step 0, then 100.
        const std::int64_t until = actions_.begin()->first - elapsed_ns_.load();
        if (until <= remaining) {
          step = std::max<std::int64_t>(until, 0);
          due = std::move(actions_.begin()->second);
          actions_.erase(actions_.begin());
        }
      }
    }
    elapsed_ns_.fetch_add(step);
    remaining -= step;
    // Runs after the lock is released, so the action may schedule more with at().
    if (due) due();
  }
}

void SimClock::at(std::chrono::nanoseconds when, std::function<void()> action) {
  std::lock_guard lock(actions_mutex_);
  actions_.emplace(when.count(), std::move(action));
}

bool SimThreads::spawn(const std::string&, std::function<void()> body) {
  if (refuse) return false;
  body();
  return true;
}

}  // namespace korvanta::sim
