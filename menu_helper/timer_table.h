#pragma once
// The timers of a status host, as plain bookkeeping shared by both backends: which timer is due
// when, given whether the menu is open. A repeating timer that was held back (or fell behind) fires
// once and then keeps its original beat: its next firing is the first beat after now.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "status_host.h"

namespace korvanta::menu {

class TimerTable {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Action = std::shared_ptr<const std::function<void()>>;

  void add(Instant now, std::chrono::milliseconds interval, bool repeats, TimerMode mode,
           std::function<void()> fire);
  // The earliest instant at which a timer may fire; none when nothing can fire.
  std::optional<Instant> next_due(bool menu_open) const;
  // Removes the one-shot timers due at `now`, moves the repeating ones to their next beat, and
  // answers their actions in due order for the caller to run (which may add timers meanwhile).
  std::vector<Action> take_due(Instant now, bool menu_open);

 private:
  struct Timer {
    Instant due;
    std::chrono::milliseconds interval;
    bool repeats;
    TimerMode mode;
    Action fire;
  };
  static bool may_fire(const Timer& timer, bool menu_open) {
    return !menu_open || timer.mode == TimerMode::Common;
  }
  std::vector<Timer> timers_;
};

}  // namespace korvanta::menu
