// The overlay on the desktop the test runs on, as a user meets it: a bare virtual display, or one
// with the window manager that KORVANTA_WINDOW_MANAGER names. An application (an ordinary X window
// of a client of its own) has the keyboard before every Cmd+Tab, and another client focuses it again
// between rounds. Shown, each overlay window lies over its display's usable area above every other
// window, and a key typed on the keyboard reaches the page, not the application. Hidden, no overlay
// window lies on the screen, the application has the keyboard again, and no window manager lists an
// overlay window. The settings window, a window manager's window, takes the focus from the
// application when it is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "desktop_events/overlay/dock_chrome.h"
#include "support/page_eval.h"
#include "support/program_in_process.h"
#include "support/temp_home.h"

// Last: Xlib's macros (Status, None, ...) would clash with the program's names.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace korvanta {
namespace {

using testing_support::cmd_tab_press;
using testing_support::page_eval;
using testing_support::page_wait;
using testing_support::ProgramInProcess;
using testing_support::spin_until;
using testing_support::TempHome;

struct Rect {
  int x, y, width, height;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The demo desktop's displays: their usable areas, below the 25-point menu bar.
const std::vector<std::pair<std::string, Rect>> kOverlays = {{"overlay-0", {0, 25, 3440, 1345}},
                                                             {"overlay-1", {3440, 25, 1920, 1055}}};

std::string window_manager() {
  const char* name = std::getenv("KORVANTA_WINDOW_MANAGER");
  return name && *name ? name : "none";
}

// The program's own connection to the X server: what the server has now, asked synchronously.
Display* program_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

Window overlay_window(ProgramInProcess& program, const std::string& label) {
  WebKitWebView* view = program.shell().webview(label);
  GdkWindow* surface = view ? gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view))) : nullptr;
  return surface ? GDK_WINDOW_XID(surface) : 0;
}

// Where the window lies on the screen; empty while it is not viewable.
Rect on_screen(Window window) {
  Display* display = program_display();
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return {0, 0, 0, 0};
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

// Whether any of the window lies on the root window (the screen).
bool meets_the_screen(Window window) {
  const Rect r = on_screen(window);
  Display* display = program_display();
  XWindowAttributes root;
  XGetWindowAttributes(display, DefaultRootWindow(display), &root);
  return r.width > 0 && r.x < root.width && r.y < root.height && r.x + r.width > 0 && r.y + r.height > 0;
}

// The viewable top-level windows stacked above `window`, bottom first.
std::vector<Window> viewable_above(Window window) {
  Display* display = program_display();
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> above;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return above;
  bool past = false;
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] == window) {
      past = true;
      continue;
    }
    XWindowAttributes attributes;
    if (past && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      above.push_back(children[i]);
    }
  }
  XFree(children);
  return above;
}

// The windows the window manager lists (_NET_CLIENT_LIST); none without a window manager.
std::vector<Window> client_list() {
  Display* display = program_display();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> clients;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                         4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      clients.assign(ids, ids + count);
    }
    XFree(data);
  }
  return clients;
}

// An application of a client of its own: an ordinary top-level window that hears its key presses.
// Another client (a third connection) gives it the focus, as a click or a window manager would.
class Application {
 public:
  Application() : display_(XOpenDisplay(nullptr)), other_(XOpenDisplay(nullptr)), keyboard_(XOpenDisplay(nullptr)) {
    if (!display_ || !other_ || !keyboard_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 600, 500, 500, 300, 0, 0, 0xFFFFFF);
    XStoreName(display_, window_, "An application");
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XFlush(display_);
  }
  ~Application() {
    for (Display* display : {display_, other_, keyboard_}) {
      if (display) XCloseDisplay(display);
    }
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  bool opened() const { return window_ != 0; }
  Window window() const { return window_; }

  bool viewable() {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable;
  }
  // Asked of the server.
  bool has_focus() {
    Window focused = 0;
    int revert_to = 0;
    XGetInputFocus(display_, &focused, &revert_to);
    return focused == window_;
  }
  // Another client gives the application the focus, stamped with the server's time now.
  void focus_from_another_client() {
    XSetInputFocus(other_, window_, RevertToParent, CurrentTime);
    XSync(other_, False);
  }
  // A key pressed and released on the keyboard, through the server's test input.
  void type(KeySym key) {
    const KeyCode code = XKeysymToKeycode(keyboard_, key);
    XTestFakeKeyEvent(keyboard_, code, True, CurrentTime);
    XTestFakeKeyEvent(keyboard_, code, False, CurrentTime);
    XFlush(keyboard_);
  }
  // The key presses the application has heard since the last call.
  int key_presses() {
    int presses = 0;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      presses += event.type == KeyPress;
    }
    return presses;
  }

 private:
  Display* display_;
  Display* other_;
  Display* keyboard_;
  Window window_ = 0;
};

std::string page_mode(ProgramInProcess& program) { return program.overlay_mode(); }

void check_rounds(ProgramInProcess& program, Application& app) {
  ASSERT_TRUE(program.wait_until_listening({"overlay-0", "overlay-1"}));
  EventTapState& tap = program.process.event_tap.state;
  ASSERT_TRUE(spin_until([&] { return tap.tap_running && tap.tap_enabled && tap.cmd_tab_armed; }));
  ASSERT_TRUE(spin_until([&] { return app.viewable(); })) << "the application never came on the screen";
  WebKitWebView* first = program.shell().webview("overlay-0");
  page_eval(first, "window.__keys = []; addEventListener('keydown', (e) => window.__keys.push(e.key), true); return true;");

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " on the desktop of window manager " + window_manager());
    app.focus_from_another_client();
    ASSERT_TRUE(spin_until([&] { return app.has_focus(); })) << "the application never had the focus";
    app.key_presses();
    page_eval(first, "window.__keys = []; return true;");

    const std::size_t from = program.calls.size();
    program.post(cmd_tab_press());
    ASSERT_TRUE(program.wait_until_opened(from, kOverlays.size())) << program.call_names(from);
    ASSERT_EQ(page_mode(program), "SELECT_SCREEN");
    for (const auto& [label, area] : kOverlays) {
      const Window window = overlay_window(program, label);
      EXPECT_TRUE(spin_until([&] { return on_screen(window) == area; }, 20))
          << label << " lies at " << on_screen(window).x << "," << on_screen(window).y << " "
          << on_screen(window).width << "x" << on_screen(window).height;
      for (Window above : viewable_above(window)) {
        const bool overlay = std::ranges::any_of(kOverlays, [&](const auto& o) { return overlay_window(program, o.first) == above; });
        EXPECT_TRUE(overlay) << label << " lies under window " << above;
      }
    }

    // A digit typed on the keyboard reaches the page: it picks the first display.
    app.type(XK_1);
    EXPECT_EQ(page_wait(first, "return window.__keys.includes('1') || null;"), true) << "the page never heard the 1";
    EXPECT_TRUE(spin_until([&] { return page_mode(program) != "SELECT_SCREEN"; })) << "the 1 picked nothing";
    // Escape walks back one step at a time until the overlay is put away.
    for (int step = 0; step < 4 && page_mode(program) != "IDLE"; ++step) {
      const std::string before = page_mode(program);
      app.type(XK_Escape);
      EXPECT_TRUE(spin_until([&] { return page_mode(program) != before; })) << "Escape did nothing in " << before;
    }
    ASSERT_EQ(page_mode(program), "IDLE");
    EXPECT_EQ(app.key_presses(), 0) << "the application heard keys meant for the overlay";

    for (const auto& [label, area] : kOverlays) {
      const Window window = overlay_window(program, label);
      EXPECT_TRUE(spin_until([&] { return !meets_the_screen(window); }, 20))
          << label << " still lies at " << on_screen(window).x << "," << on_screen(window).y << " "
          << on_screen(window).width << "x" << on_screen(window).height;
      const std::vector<Window> listed = client_list();
      EXPECT_EQ(std::ranges::find(listed, window), listed.end()) << label << " is listed";
    }
    EXPECT_TRUE(app.has_focus());
    app.type(XK_a);
    EXPECT_TRUE(spin_until([&] { return app.key_presses() > 0; }, 20)) << "the application never had the keyboard back";
    ASSERT_FALSE(::testing::Test::HasFailure());
  }

  app.focus_from_another_client();
  ASSERT_TRUE(spin_until([&] { return app.has_focus(); })) << "the application never had the focus";
  ASSERT_TRUE(show_settings(program.shell()));
  GtkWidget* settings = gtk_widget_get_toplevel(GTK_WIDGET(program.shell().webview("settings")));
  const Window settings_window = GDK_WINDOW_XID(gtk_widget_get_window(settings));
  EXPECT_TRUE(spin_until([&] {
    Window focused = 0;
    int revert_to = 0;
    XGetInputFocus(program_display(), &focused, &revert_to);
    return focused == settings_window;
  }, 20)) << "the settings window never took the focus";
  if (window_manager() != "none") {
    EXPECT_TRUE(spin_until([&] { return std::ranges::count(client_list(), settings_window) == 1; }, 20))
        << "the window manager never listed it";
  }
}

TEST(FullStack, TheOverlayTakesTheKeyboardFromTheApplicationAndGivesItBack) {
  TempHome home;
  ASSERT_TRUE(testing_support::save_seasoned_prefs());
  Application app;
  ASSERT_TRUE(app.opened()) << "cannot open the application's connections to the X display";
  ProgramInProcess program(KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json");
  ASSERT_TRUE(program.built) << program.built.error();
  EXPECT_EQ(program.run([&] { check_rounds(program, app); }), 0);
}

}  // namespace
}  // namespace korvanta
