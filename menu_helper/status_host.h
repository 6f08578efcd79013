#pragma once
// What the helper needs from the desktop it runs on: one status item with its menu, timers on the
// main loop, named notifications, a main-thread queue and the end of the process. Two backends: a
// headless one driven by tests on virtual time, and the GTK one.
//
// Everything but `post_to_main` is called on the main thread, and every callback the host makes
// (menu actions, timers, notification handlers, posted work) runs there.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "icon.h"

namespace korvanta::menu {

// A menu entry: a titled item with its action, or a separator (empty title, no action).
struct MenuItem {
  std::string title;
  std::function<void()> action;
};

inline bool is_separator(const MenuItem& item) { return item.title.empty(); }

struct StatusItem {
  Icon icon;
  std::string tool_tip;
  std::vector<MenuItem> menu;
};

// Default timers wait while the menu is open and fire once, late, when it closes; common timers
// fire while it is open too.
enum class TimerMode { Default, Common };

class StatusHost {
 public:
  virtual ~StatusHost() = default;
  // Shows the item; called once for the life of the process.
  virtual void show_status_item(StatusItem item) = 0;
  // Opens the item's menu as a click on the item would, and closes it again (ends its tracking).
  virtual void open_menu() = 0;
  virtual void close_menu() = 0;
  virtual void add_timer(std::chrono::milliseconds interval, bool repeats, TimerMode mode,
                         std::function<void()> fire) = 0;
  // Calls `handler` whenever the notification of this name arrives from any sender.
  virtual void observe(std::string_view notification, std::function<void()> handler) = 0;
  // Safe from any thread: runs `work` on the main thread, in call order.
  virtual void post_to_main(std::function<void()> work) = 0;
  // Ends the main loop; the process then exits with status 0.
  virtual void terminate() = 0;
};

}  // namespace korvanta::menu
