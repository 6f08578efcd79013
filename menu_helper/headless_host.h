#pragma once
// The status host without a desktop, for tests: it keeps the status item it was given, opens and
// closes the menu on request, chooses items by title, delivers notifications that the test posts,
// and runs timers and posted work on virtual time that only `advance` moves. After `terminate`
// nothing more runs, as the process would be gone.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "status_host.h"
#include "timer_table.h"

namespace korvanta::menu {

class HeadlessHost final : public StatusHost {
 public:
  void show_status_item(StatusItem item) override;
  void open_menu() override;
  void close_menu() override;
  void add_timer(std::chrono::milliseconds interval, bool repeats, TimerMode mode, std::function<void()> fire) override;
  void observe(std::string_view notification, std::function<void()> handler) override;
  void post_to_main(std::function<void()> work) override;
  void terminate() override;

  // Test side.
  const std::optional<StatusItem>& status_item() const { return item_; }
  bool menu_open() const { return menu_open_; }
  bool terminated() const { return terminated_at_.has_value(); }
  std::optional<std::chrono::milliseconds> terminated_at() const { return terminated_at_; }
  std::chrono::milliseconds now() const { return elapsed_; }
  std::vector<std::string> observed() const;
  // Chooses the item of that title as a user would (the menu closes, then the action runs); false
  // when the menu has no such item.
  bool click(std::string_view title);
  void post_notification(std::string_view name);
  // Moves virtual time forward, running due timers in order and the posted work after each step.
  void advance(std::chrono::milliseconds duration);

 private:
  TimerTable::Instant instant() const { return TimerTable::Instant{} + elapsed_; }
  void run_posted();

  std::optional<StatusItem> item_;
  bool menu_open_ = false;
  std::optional<std::chrono::milliseconds> terminated_at_;
  std::chrono::milliseconds elapsed_{0};
  TimerTable timers_;
  std::multimap<std::string, std::function<void()>, std::less<>> observers_;
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace korvanta::menu
