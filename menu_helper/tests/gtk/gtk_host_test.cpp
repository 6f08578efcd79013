// The helper on the real desktop backend, under a virtual X server and a private session bus: the
// indicator's icon file, the capture signal opening the GtkMenu, a choice from it, the timers' modes
// and the end of the main loop. Waits are main-loop iterations until something happened, with a
// guard that fails the test instead of hanging.
#include "gtk/gtk_host.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "app_delegate.h"
#include "support/main_loop_wait.h"

namespace korvanta::menu {
namespace {

using testing_support::spin_until;

class Recording final : public HttpClient {
 public:
  void send(HttpRequest request, HttpDone done) override {
    urls.push_back(request.url);
    done(200);
  }
  std::vector<std::string> urls;
};

GtkWidget* item_titled(GtkMenu* menu, const std::string& title) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget* found = nullptr;
  for (GList* it = children; it != nullptr; it = it->next) {
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(it->data));
    if (label != nullptr && title == label) found = GTK_WIDGET(it->data);
  }
  g_list_free(children);
  return found;
}

TEST(GtkHost, RunsTheHelperOnTheDesktop) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto owned = std::make_unique<GtkHost>();
  GtkHost& host = *owned;
  Recording http;
  AppDelegate delegate(host, http, Launch{"/nowhere/KorvantaMenu", true});
  delegate.applicationDidFinishLaunching();

  // The drawn grid, written for the indicator as an 18 by 18 PNG.
  ASSERT_FALSE(host.icon_file().empty());
  cairo_surface_t* written = cairo_image_surface_create_from_png(host.icon_file().c_str());
  EXPECT_EQ(cairo_image_surface_get_width(written), 18);
  EXPECT_EQ(cairo_image_surface_get_height(written), 18);
  cairo_surface_destroy(written);
  ASSERT_NE(host.popup_menu(), nullptr);
  ASSERT_NE(item_titled(host.popup_menu(), "Reset Workspace\u2026"), nullptr);

  // The capture signal, sent from another connection, opens the menu.
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(address, nullptr) << (error ? error->message : "");
  GDBusConnection* sender = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  ASSERT_NE(sender, nullptr) << (error ? error->message : "");
  ASSERT_TRUE(g_dbus_connection_emit_signal(sender, nullptr, "/", "com.vantorel.korvanta.capture", "openMenu", nullptr,
                                            &error));
  ASSERT_TRUE(g_dbus_connection_flush_sync(sender, nullptr, &error));
  ASSERT_TRUE(spin_until([&] { return host.menu_open(); }));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(host.popup_menu())));

  // A default timer waits while the menu is open; a common one does not.
  bool default_fired = false;
  bool common_fired = false;
  host.add_timer(std::chrono::milliseconds(10), false, TimerMode::Default, [&] { default_fired = true; });
  host.add_timer(std::chrono::milliseconds(100), false, TimerMode::Common, [&] { common_fired = true; });
  ASSERT_TRUE(spin_until([&] { return common_fired; }));
  EXPECT_FALSE(default_fired);

  // Choosing an item closes the menu and sends its request.
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(host.popup_menu()), item_titled(host.popup_menu(), "Show Overlay"), TRUE);
  ASSERT_TRUE(spin_until([&] { return !http.urls.empty(); }));
  EXPECT_EQ(http.urls, std::vector<std::string>{"http://127.0.0.1:3026/tray/show"});
  EXPECT_FALSE(host.menu_open());
  ASSERT_TRUE(spin_until([&] { return default_fired; }));

  // Work posted from another thread runs on the main loop; terminate ends `run`.
  std::thread([&host] { host.post_to_main([&host] { host.terminate(); }); }).join();
  host.run();
  g_object_unref(sender);
  std::filesystem::path icon = host.icon_file();
  EXPECT_TRUE(std::filesystem::exists(icon));
  owned.reset();
  EXPECT_FALSE(std::filesystem::exists(icon.parent_path()));
}

}  // namespace
}  // namespace korvanta::menu
