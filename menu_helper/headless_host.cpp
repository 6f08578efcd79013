/*
 * Implements the status host for tests on virtual time. add_timer stamps each timer with elapsed_,
 * advance fires timers in due order up to a target, and click and post_notification run their
 * handlers immediately. Work posted from any thread queues under posted_mutex_ and runs after each
 * click, notification or timer. Once terminated_at_ is set, nothing more runs.
 */
#include "headless_host.h"

#include <algorithm>

namespace korvanta::menu {

void HeadlessHost::show_status_item(StatusItem item) { item_ = std::move(item); }

void HeadlessHost::open_menu() {
  if (item_) menu_open_ = true;
}

void HeadlessHost::close_menu() { menu_open_ = false; }

void HeadlessHost::add_timer(std::chrono::milliseconds interval, bool repeats, TimerMode mode,
                             std::function<void()> fire) {
  timers_.add(instant(), interval, repeats, mode, std::move(fire));
}

void HeadlessHost::observe(std::string_view notification, std::function<void()> handler) {
  observers_.emplace(std::string(notification), std::move(handler));
}

void HeadlessHost::post_to_main(std::function<void()> work) {
  std::lock_guard lock(posted_mutex_);
  posted_.push_back(std::move(work));
}

void HeadlessHost::terminate() {
  // Only the first termination time is kept.
  if (!terminated_at_) terminated_at_ = elapsed_;
}

std::vector<std::string> HeadlessHost::observed() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : observers_) names.push_back(name);
  return names;
}

bool HeadlessHost::click(std::string_view title) {
  if (!item_ || terminated()) return false;
  for (const MenuItem& entry : item_->menu) {
    if (is_separator(entry) || entry.title != title) continue;
    menu_open_ = false;
    entry.action();
    run_posted();
    return true;
  }
  return false;
}

void HeadlessHost::post_notification(std::string_view name) {
  if (terminated()) return;
  // The transparent comparator lets a string_view look up the string keys without making a copy.
  auto [first, last] = observers_.equal_range(name);
  for (auto it = first; it != last; ++it) it->second();
  run_posted();
}

void HeadlessHost::run_posted() {
  while (!terminated()) {
    std::function<void()> work;
    {
      // The lock covers only the pop, so work may post more work, and this loop then runs it.
      std::lock_guard lock(posted_mutex_);
      if (posted_.empty()) return;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
  }
}

void HeadlessHost::advance(std::chrono::milliseconds duration) {
  const auto target = elapsed_ + duration;
  run_posted();
  while (!terminated()) {
    auto due = timers_.next_due(menu_open_);
    if (!due || *due > TimerTable::Instant{} + target) break;
    // A timer held back while the menu was open is overdue: it fires now, not in the past.
    elapsed_ = std::max(elapsed_, std::chrono::duration_cast<std::chrono::milliseconds>(*due - TimerTable::Instant{}));
    for (const auto& fire : timers_.take_due(instant(), menu_open_)) {
      if (terminated()) break;
      (*fire)();
      run_posted();
    }
  }
  elapsed_ = target;
}

}  // namespace korvanta::menu
