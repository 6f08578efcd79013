/*
 * Keeps timers in a flat vector: add stores each timer with its first due instant, next_due scans
 * for the earliest timer allowed to fire, and take_due splits the vector into timers firing now
 * and timers kept. A timer may fire while the menu is closed, or while it is open only in Common
 * mode.
 */
#include "timer_table.h"

#include <algorithm>

namespace korvanta::menu {

void TimerTable::add(Instant now, std::chrono::milliseconds interval, bool repeats, TimerMode mode,
                     std::function<void()> fire) {
  // A repeating timer of no interval would fire without end.
  if (repeats && interval <= std::chrono::milliseconds::zero()) return;
  timers_.push_back(Timer{now + interval, interval, repeats, mode,
                          std::make_shared<const std::function<void()>>(std::move(fire))});
}

std::optional<TimerTable::Instant> TimerTable::next_due(bool menu_open) const {
  std::optional<Instant> earliest;
  for (const Timer& timer : timers_) {
    if (!may_fire(timer, menu_open)) continue;
    if (!earliest || timer.due < *earliest) earliest = timer.due;
  }
  return earliest;
}

std::vector<TimerTable::Action> TimerTable::take_due(Instant now, bool menu_open) {
  std::vector<std::pair<Instant, Action>> due;
  std::vector<Timer> kept;
  for (Timer& timer : timers_) {
    if (!may_fire(timer, menu_open) || timer.due > now) {
      kept.push_back(std::move(timer));
      continue;
    }
    due.emplace_back(timer.due, timer.fire);
    if (!timer.repeats) continue;
    // Example: a timer due at 100 ms with a 30 ms interval, taken at 175 ms, gives behind 2, so
    // due moves to 100 + 3 × 30 = 190, the first beat after now.
    auto behind = (now - timer.due) / timer.interval;
    timer.due += timer.interval * (behind + 1);
    kept.push_back(std::move(timer));
  }
  timers_ = std::move(kept);
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Action> actions;
  for (auto& [when, action] : due) actions.push_back(std::move(action));
  return actions;
}

}  // namespace korvanta::menu
