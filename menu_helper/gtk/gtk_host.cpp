/*
 * Implements the status host on GTK and the GLib main loop. show_status_item builds two menus of
 * the same items and an indicator with a PNG icon. Timers live in a TimerTable, and one GLib
 * timeout at a time serves them. Notifications are D-Bus signal subscriptions, and work from other
 * threads arrives as idle callbacks. Timer scheduling depends on whether a menu is mapped, so the
 * map and unmap of either menu reschedule it. terminated_ keeps timers and signal handlers from
 * running further work, and accepting_ is shared with posted work so that work can be dropped
 * after terminate or destruction.
 */
#include "gtk/gtk_host.h"

#include <cairo.h>
#include <glib-unix.h>
#include <libayatana-appindicator/app-indicator.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace korvanta::menu {
namespace {

TimerTable::Instant monotonic_now() {
  return TimerTable::Instant{} + std::chrono::microseconds(g_get_monotonic_time());
}

// Runs from the main loop, not inside the signal handler. The source stays installed, so the
// destructor's g_source_remove still finds it.
gboolean on_termination_signal(gpointer host) {
  static_cast<GtkHost*>(host)->terminate();
  return G_SOURCE_CONTINUE;
}

}  // namespace

GtkHost::GtkHost() : loop_(g_main_loop_new(nullptr, FALSE)) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    signal_sources_.push_back(g_unix_signal_add(signal_number, on_termination_signal, this));
  }
}

GtkHost::~GtkHost() {
  *accepting_ = false;
  for (guint source : signal_sources_) g_source_remove(source);
  if (timer_source_ != 0) g_source_remove(timer_source_);
  for (guint id : bus_subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
  if (bus_ != nullptr) g_object_unref(bus_);
  if (indicator_ != nullptr) g_object_unref(indicator_);
  for (GtkMenu* menu : {indicator_menu_, popup_menu_}) {
    if (menu != nullptr) {
      gtk_widget_destroy(GTK_WIDGET(menu));
      // Releases the reference taken by g_object_ref_sink in build_menu.
      g_object_unref(menu);
    }
  }
  if (!icon_folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(icon_folder_, ignored);
  }
  g_main_loop_unref(loop_);
}

void GtkHost::run() {
  // A quit that happened before the loop runs would otherwise be lost, because g_main_loop_run
  // would start regardless.
  if (!terminated_) g_main_loop_run(loop_);
}

void GtkHost::terminate() {
  terminated_ = true;
  *accepting_ = false;
  g_main_loop_quit(loop_);
}

std::filesystem::path GtkHost::write_icon(const Icon& icon) {
  // Returns an empty path on any failure, and the caller then falls back to a theme icon name.
  if (icon.width <= 0 || icon.height <= 0) return {};
  std::string pattern = (std::filesystem::temp_directory_path() / "korvanta-menu-XXXXXX").string();
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) return {};
  // Recorded as soon as the folder exists, so the destructor removes it even if the PNG is never
  // written.
  icon_folder_ = pattern;
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, icon.width);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * icon.height);
  // cairo may pad each row beyond width times four bytes, so rows are copied one at a time into
  // the stride that cairo asked for.
  for (int row = 0; row < icon.height; ++row) {
    std::memcpy(&pixels[static_cast<std::size_t>(row) * stride], &icon.argb[static_cast<std::size_t>(row) * icon.width],
                icon.width * sizeof(std::uint32_t));
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, icon.width, icon.height, stride);
  std::filesystem::path file = icon_folder_ / "korvanta-menu.png";
  cairo_status_t written = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  return written == CAIRO_STATUS_SUCCESS ? file : std::filesystem::path{};
}

GtkMenu* GtkHost::build_menu() {
  GtkMenu* menu = GTK_MENU(gtk_menu_new());
  g_object_ref_sink(menu);
  for (MenuItem& entry : items_) {
    if (is_separator(entry)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* widget = gtk_menu_item_new_with_label(entry.title.c_str());
    // The handler receives a pointer into items_. That pointer stays valid because
    // show_status_item fills items_ only once.
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer action) {
                       (*static_cast<std::function<void()>*>(action))();
                     }),
                     &entry.action);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(GTK_WIDGET(menu));
  // A menu is open while it is mapped, that is while its popup window is on the screen.
  for (const char* change : {"map", "unmap"}) {
    g_signal_connect(menu, change, G_CALLBACK(+[](GtkWidget*, gpointer host) { static_cast<GtkHost*>(host)->schedule_timers(); }), this);
  }
  return menu;
}

void GtkHost::show_status_item(StatusItem item) {
  if (indicator_ != nullptr) return;
  items_ = std::move(item.menu);
  indicator_menu_ = build_menu();
  popup_menu_ = build_menu();
  icon_file_ = write_icon(item.icon);
  indicator_ = app_indicator_new("korvanta-menu", icon_file_.empty() ? "application-x-executable" : icon_file_.c_str(),
                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator_, item.tool_tip.c_str());
  app_indicator_set_menu(indicator_, indicator_menu_);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void GtkHost::open_menu() {
  if (popup_menu_ == nullptr || menu_open()) return;
  // Hung from the top-right corner of the primary monitor's work area, where a status item sits.
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // A 1-by-1 rectangle on the work area's top-right pixel: for example, x is 1919 on a work area
  // 1920 wide that starts at 0. Both gravities are north-east, so the menu's top-right corner
  // meets the rectangle.
  GdkRectangle corner{area.x + area.width - 1, area.y, 1, 1};
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  // The menu grabs the pointer and keyboard through the device of the event that opened it; there
  // is no such event here, so it is given a click of the seat's pointer.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // The event holds its own reference to the window, which gdk_event_free gives up.
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.send_event = TRUE;
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_PRIMARY;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
  gtk_menu_popup_at_rect(popup_menu_, root, &corner, GDK_GRAVITY_NORTH_EAST, GDK_GRAVITY_NORTH_EAST, trigger);
  gdk_event_free(trigger);
}

void GtkHost::close_menu() {
  for (GtkMenu* menu : {indicator_menu_, popup_menu_}) {
    if (menu != nullptr && gtk_widget_get_mapped(GTK_WIDGET(menu))) gtk_menu_popdown(menu);
  }
}

bool GtkHost::menu_open() const {
  for (GtkMenu* menu : {indicator_menu_, popup_menu_}) {
    if (menu != nullptr && gtk_widget_get_mapped(GTK_WIDGET(menu))) return true;
  }
  return false;
}

void GtkHost::add_timer(std::chrono::milliseconds interval, bool repeats, TimerMode mode, std::function<void()> fire) {
  timers_.add(monotonic_now(), interval, repeats, mode, std::move(fire));
  schedule_timers();
}

void GtkHost::schedule_timers() {
  // Only one GLib timeout exists at a time. It is rebuilt for the earliest due timer whenever
  // timers are added or fired, or a menu opens or closes.
  if (timer_source_ != 0) g_source_remove(timer_source_);
  timer_source_ = 0;
  auto due = timers_.next_due(menu_open());
  if (!due) return;
  // Rounded up so that a timer never fires early: a due time 2.3 ms away waits 3 ms, and an
  // overdue timer waits 0.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - monotonic_now());
  guint delay = wait.count() > 0 ? static_cast<guint>(wait.count()) : 0;
  timer_source_ = g_timeout_add(delay, +[](gpointer host) -> gboolean {
    auto* self = static_cast<GtkHost*>(host);
    self->timer_source_ = 0;
    self->fire_timers();
    return G_SOURCE_REMOVE;
  }, this);
}

void GtkHost::fire_timers() {
  for (const auto& fire : timers_.take_due(monotonic_now(), menu_open())) {
    // A timer that terminates the host stops the rest of the batch.
    if (terminated_) break;
    (*fire)();
  }
  schedule_timers();
}

void GtkHost::observe(std::string_view notification, std::function<void()> handler) {
  std::string name(notification);
  auto dot = name.rfind('.');
  // The name needs a dot with text on both sides: "a.b.c" gives interface "a.b" and member "c",
  // while "abc", ".abc" and "abc." are ignored.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return;
  if (bus_ == nullptr) {
    GError* error = nullptr;
    // The session bus is connected on the first observe and reused after that.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
      std::fprintf(stderr, "KorvantaMenu: no D-Bus session bus, %s is not observed: %s\n", name.c_str(),
                   error != nullptr ? error->message : "unknown error");
      g_clear_error(&error);
      return;
    }
  }
  std::string interface_name = name.substr(0, dot);
  std::string member = name.substr(dot + 1);
  // Each subscription sits behind its own allocation, so the pointer given to D-Bus stays valid as
  // the vector grows.
  auto subscription = std::make_unique<Subscription>(Subscription{this, std::move(handler)});
  guint id = g_dbus_connection_signal_subscribe(
      bus_, nullptr, interface_name.c_str(), member.c_str(), nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
        auto* subscription = static_cast<Subscription*>(data);
        if (!subscription->host->terminated_) subscription->handler();
      },
      subscription.get(), nullptr);
  bus_subscriptions_.push_back(id);
  subscriptions_.push_back(std::move(subscription));
}

void GtkHost::post_to_main(std::function<void()> work) {
  struct Posted {
    std::shared_ptr<std::atomic<bool>> accepting;
    std::function<void()> work;
  };
  // The shared flag is copied into each posting, so the flag outlives the host. The destroy notify
  // frees the posting whether or not its work ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        if (*posted->accepting) posted->work();
        return G_SOURCE_REMOVE;
      },
      new Posted{accepting_, std::move(work)}, +[](gpointer data) { delete static_cast<Posted*>(data); });
}

}  // namespace korvanta::menu
