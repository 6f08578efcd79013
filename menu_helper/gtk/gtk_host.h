#pragma once
// The status host on the Linux desktop: the status item is an application indicator (a
// StatusNotifierItem through libayatana-appindicator3), which the library itself turns into a
// classic tray icon where no status-notifier host runs; the menu is a GtkMenu. Timers run on the
// GLib main loop; notifications are D-Bus signals on the session bus, the name split at its last
// dot into interface and member (for example `gdbus emit --session --object-path / --signal
// com.vantorel.korvanta.capture.openMenu`). SIGTERM and SIGINT end the main loop like `terminate`.
//
// The indicator takes its icon from a file, so the icon is written as a PNG into a private folder
// (mode 0700) under the temporary directory, removed again when the host is destroyed.
//
// "Menu open" is a GtkMenu of this process being shown (the tray icon's menu, or the one opened by
// `open_menu`, hung from the top-right corner of the primary monitor); a menu that a
// status-notifier host draws in its own process is not seen here.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "status_host.h"
#include "timer_table.h"

typedef struct _AppIndicator AppIndicator;

namespace korvanta::menu {

class GtkHost final : public StatusHost {
 public:
  GtkHost();
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // Runs the main loop until `terminate` (or a termination signal).
  void run();

  void show_status_item(StatusItem item) override;
  void open_menu() override;
  void close_menu() override;
  void add_timer(std::chrono::milliseconds interval, bool repeats, TimerMode mode, std::function<void()> fire) override;
  void observe(std::string_view notification, std::function<void()> handler) override;
  void post_to_main(std::function<void()> work) override;
  void terminate() override;

  // For tests of the real backend.
  GtkMenu* popup_menu() const { return popup_menu_; }
  bool menu_open() const;
  const std::filesystem::path& icon_file() const { return icon_file_; }

 private:
  struct Subscription {
    GtkHost* host;
    std::function<void()> handler;
  };
  GtkMenu* build_menu();
  void schedule_timers();
  void fire_timers();
  std::filesystem::path write_icon(const Icon& icon);

  GMainLoop* loop_ = nullptr;
  bool terminated_ = false;
  // Cleared at `terminate` and destruction: work posted from other threads that arrives later is dropped.
  std::shared_ptr<std::atomic<bool>> accepting_ = std::make_shared<std::atomic<bool>>(true);
  std::vector<guint> signal_sources_;
  AppIndicator* indicator_ = nullptr;
  // The indicator exports its menu (or pops it up from the tray icon); the menu opened by
  // `open_menu` is a second GtkMenu of the same items, as the exported one is not grabbed reliably
  // when popped up by hand.
  GtkMenu* indicator_menu_ = nullptr;
  GtkMenu* popup_menu_ = nullptr;
  std::vector<MenuItem> items_;
  std::filesystem::path icon_folder_;
  std::filesystem::path icon_file_;
  TimerTable timers_;
  guint timer_source_ = 0;
  GDBusConnection* bus_ = nullptr;
  std::vector<guint> bus_subscriptions_;
  std::vector<std::unique_ptr<Subscription>> subscriptions_;
};

}  // namespace korvanta::menu
