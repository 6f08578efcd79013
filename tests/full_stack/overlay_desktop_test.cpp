// The overlay on the desktop the test runs on, as a user meets it: a bare virtual display, or one
// with the window manager that KORVANTA_WINDOW_MANAGER names. An application (an ordinary X window
// of a client of its own) has the keyboard before every Cmd+Tab, and another client focuses it again
// between rounds.
//
// A whole round: Cmd+Tab, and the overlay is drawn on both displays, each window over its display's
// usable area with no window above it; a digit typed on the keyboard reaches the page (it picks a
// display) and Escape walks back until the overlay is put away; then no overlay window lies on the
// screen or in a window manager's list, the application has the X focus and the keys, and the
// program holds no grab (another client can take the keyboard). Every state is checked again a
// moment after it first holds: what the user meets lasts.
//
// Three rounds in a row, then the settings window, a window manager's window, takes the focus from
// the application when it is asked for. And a table of faults, each followed by a whole round that
// must work: a page's web process ended while the overlay is hidden or shown, stopped (a page that
// does not answer) while it is shown or hidden, killed as it starts, killed again and again; the
// settings window destroyed by another client; another client holding the keyboard as the overlay
// opens, a key typed the moment Cmd+Tab has been posted (a digit or Escape, on the desktop as the
// pages drew it or changed since), clicks on the overlay, hidden pages that draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "desktop_events/overlay/dock_chrome.h"
#include "desktop_events/overlay/overlay_chrome.h"
#include "mcp/tools.h"
#include "support/page_eval.h"
#include "support/program_in_process.h"
#include "support/screenshots.h"
#include "support/temp_home.h"
#include "support/web_processes.h"
#include "support/log_capture.h"

// Last: Xlib's macros (Status, None, ...) would clash with the program's names.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace korvanta {
namespace {

using testing_support::cmd_tab_press;
using testing_support::keep_screen;
using testing_support::main_loop_pause;
using testing_support::page_eval;
using testing_support::ProgramInProcess;
using testing_support::screen_pixel;
using testing_support::spin_until;
using testing_support::TempHome;
using testing_support::StoppedProcesses;
using testing_support::web_processes;

struct Rect {
  int x, y, width, height;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The demo desktop's displays: their usable areas, below the 25-point menu bar.
const std::vector<std::pair<std::string, Rect>> kOverlays = {{"overlay-0", {0, 25, 3440, 1345}},
                                                             {"overlay-1", {3440, 25, 1920, 1055}}};

// The application's window as it asks to be placed, away from the middle of either display, where
// each page draws its card (a window manager may place it elsewhere), and a point of the desktop
// where nothing but the overlay lies.
constexpr Rect kApplication{600, 500, 500, 300};
constexpr std::pair<int, int> kBareDesktop{200, 1200};

// How long a state must go on holding once it first holds, and how long any wait here may last.
constexpr guint kLastsMs = 300;
constexpr guint kGuardSeconds = 20;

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

std::string text(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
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

// The windows a property of `owner` names; none when it has no such property.
std::vector<Window> window_property(Window owner, const char* name) {
  Display* display = program_display();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> windows;
  if (XGetWindowProperty(display, owner, XInternAtom(display, name, False), 0, 4096, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      windows.assign(ids, ids + count);
    }
    XFree(data);
  }
  return windows;
}

// The windows the window manager lists (_NET_CLIENT_LIST); none without a window manager.
std::vector<Window> client_list() {
  return window_property(DefaultRootWindow(program_display()), "_NET_CLIENT_LIST");
}

// A connection to the X display of a client of the test's own.
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {}
  ~Connection() {
    if (display_) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
};

// An application of a client of its own: an ordinary top-level window that hears its key presses.
// Another client gives it the focus, as a click or a window manager would.
class Application {
 public:
  Application() {
    if (!own_.get() || !other_.get()) return;
    window_ = XCreateSimpleWindow(own_.get(), DefaultRootWindow(own_.get()), kApplication.x, kApplication.y,
                                  kApplication.width, kApplication.height, 0, 0, 0xFFFFFF);
    XStoreName(own_.get(), window_, "An application");
    XSelectInput(own_.get(), window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(own_.get(), window_);
    XFlush(own_.get());
  }

  bool opened() const { return window_ != 0; }
  Window window() const { return window_; }

  bool viewable() {
    XWindowAttributes attributes;
    return XGetWindowAttributes(own_.get(), window_, &attributes) && attributes.map_state == IsViewable;
  }
  // Asked of the server.
  bool has_focus() {
    Window focused = 0;
    int revert_to = 0;
    XGetInputFocus(own_.get(), &focused, &revert_to);
    return focused == window_;
  }
  // Another client gives the application the focus, stamped with the server's time now.
  void focus_from_another_client() {
    XSetInputFocus(other_.get(), window_, RevertToParent, CurrentTime);
    XSync(other_.get(), False);
  }
  // The key presses the application has heard since the last call.
  int key_presses() {
    int presses = 0;
    while (XPending(own_.get()) > 0) {
      XEvent event;
      XNextEvent(own_.get(), &event);
      presses += event.type == KeyPress;
    }
    return presses;
  }

 private:
  Connection own_;
  Connection other_;
  Window window_ = 0;
};

// The keyboard and the mouse, through the server's test input: what they do reaches whoever the X
// server gives it to, as a user's typing and clicking does.
class Input {
 public:
  void type(KeySym key) {
    const KeyCode code = XKeysymToKeycode(input_.get(), key);
    XTestFakeKeyEvent(input_.get(), code, True, CurrentTime);
    XTestFakeKeyEvent(input_.get(), code, False, CurrentTime);
    XFlush(input_.get());
  }
  // Button 1 pressed and released at the point of the screen.
  void click(int x, int y) {
    XTestFakeMotionEvent(input_.get(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(input_.get(), 1, True, CurrentTime);
    XTestFakeButtonEvent(input_.get(), 1, False, CurrentTime);
    XSync(input_.get(), False);
  }

 private:
  Connection input_;
};

// Another client that takes the keyboard (an active grab, as a menu or a window manager's switcher
// does) on a connection of its own.
class KeyboardHolder {
 public:
  bool hold() {
    const int taken = XGrabKeyboard(holder_.get(), DefaultRootWindow(holder_.get()), False, GrabModeAsync,
                                    GrabModeAsync, CurrentTime);
    XSync(holder_.get(), False);
    return taken == GrabSuccess;
  }
  void let_go() {
    XUngrabKeyboard(holder_.get(), CurrentTime);
    XSync(holder_.get(), False);
  }
  // Whether nobody holds the keyboard: it can take it (and lets go again at once).
  bool keyboard_free() {
    const bool free = hold();
    if (free) let_go();
    return free;
  }

 private:
  Connection holder_;
};

// Every place the overlay windows are moved to, as the X server tells a client of the test's own: a
// window that lay on the screen for a moment only is seen all the same.
class Moves {
 public:
  explicit Moves(const std::vector<Window>& windows) {
    for (Window window : windows) XSelectInput(watcher_.get(), window, StructureNotifyMask);
    XSync(watcher_.get(), False);
  }
  // Whether any of the windows met the screen since the watch began.
  bool met_the_screen() {
    XSync(watcher_.get(), False);
    XWindowAttributes root;
    XGetWindowAttributes(watcher_.get(), DefaultRootWindow(watcher_.get()), &root);
    while (XPending(watcher_.get()) > 0) {
      XEvent event;
      XNextEvent(watcher_.get(), &event);
      if (event.type != ConfigureNotify) continue;
      const XConfigureEvent& c = event.xconfigure;
      met_ = met_ || (c.x < root.width && c.y < root.height && c.x + c.width > 0 && c.y + c.height > 0);
    }
    return met_;
  }

 private:
  Connection watcher_;
  bool met_ = false;
};

// Ends the web process of the window's page, as a crash would, once the view has heard of it.
void end_web_process(ProgramInProcess& program, const std::string& label) {
  WebKitWebView* view = program.shell().webview(label);
  ASSERT_NE(view, nullptr) << label;
  bool ended = false;
  const gulong handler = g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer flag) { *static_cast<bool*>(flag) = true; }),
      &ended);
  webkit_web_view_terminate_web_process(view);
  EXPECT_TRUE(spin_until([&] { return ended; }, kGuardSeconds)) << label << "'s web process never ended";
  g_signal_handler_disconnect(view, handler);
}

// Who has the X focus, for a failure's message.
std::string focus_holder(ProgramInProcess& program, Window application) {
  Window focused = 0;
  int revert_to = 0;
  XGetInputFocus(program_display(), &focused, &revert_to);
  if (focused == application) return "the application";
  if (focused == PointerRoot) return "PointerRoot";
  if (focused == 0) return "nobody";
  if (focused == DefaultRootWindow(program_display())) return "the root window";
  for (const auto& [label, area] : kOverlays) {
    if (overlay_window(program, label) == focused) return label;
  }
  const std::vector<Window> check = window_property(DefaultRootWindow(program_display()), "_NET_SUPPORTING_WM_CHECK");
  if (check.size() == 1 && check.front() == focused) return "the window manager's own window";
  char name[32];
  std::snprintf(name, sizeof name, "window 0x%lx", focused);
  return name;
}

// What the program, the application and the keyboard of one test are, and what the desktop showed
// before the first Cmd+Tab.
struct Desk {
  ProgramInProcess& program;
  Application& app;
  Input input;
  KeyboardHolder holder;
  std::vector<std::optional<guint32>> bare;  // the middle of each display with the overlay hidden
};

std::pair<int, int> middle(const Rect& area) { return {area.x + area.width / 2, area.y + area.height / 2}; }

std::string page_mode(ProgramInProcess& program) { return program.overlay_mode(); }

// Keeps the screen as it is now under the build folder's artefacts.
// Waits until `state` holds (false when the guard runs out), then checks that it still holds a
// moment later.
template <class Pred>
bool lasts(Pred state) {
  if (!spin_until(state, kGuardSeconds)) return false;
  main_loop_pause(kLastsMs);
  return state();
}

// The page of `label` notes every key it hears from now on (window.__keys), and forgets the ones
// heard before.
void record_keys(ProgramInProcess& program, const std::string& label) {
  page_eval(program.shell().webview(label),
            "if (!window.__keys) addEventListener('keydown', (e) => window.__keys.push(e.key), true);"
            "window.__keys = []; return true;");
}

bool page_heard(ProgramInProcess& program, const std::string& label, const std::string& key) {
  const std::string heard = "return window.__keys.includes('" + key + "');";
  return spin_until([&] { return testing_support::run_in_page(program.shell().webview(label), heard).json == "true"; },
                    kGuardSeconds);
}

// The program is set up, the tap armed, the application on the screen, and the desktop's middle
// of each display read bare.
void set_up(Desk& desk) {
  ASSERT_TRUE(desk.program.wait_until_listening({"overlay-0", "overlay-1"}));
  EventTapState& tap = desk.program.process.event_tap.state;
  ASSERT_TRUE(spin_until([&] { return tap.tap_running && tap.tap_enabled && tap.cmd_tab_armed; }));
  ASSERT_TRUE(spin_until([&] { return desk.app.viewable(); })) << "the application never came on the screen";
  for (const auto& [label, area] : kOverlays) {
    const auto [x, y] = middle(area);
    desk.bare.push_back(screen_pixel(x, y));
  }
}

// The application has the X focus, given by another client, and has heard nothing yet.
void focus_application(Desk& desk) {
  desk.app.focus_from_another_client();
  ASSERT_TRUE(spin_until([&] { return desk.app.has_focus(); }, kGuardSeconds)) << "the application never had the focus";
  desk.app.key_presses();
}

// Cmd+Tab into the system's event stream; the index of the first call after it.
std::size_t press_cmd_tab(Desk& desk) {
  const std::size_t from = desk.program.calls.size();
  desk.program.post(cmd_tab_press());
  return from;
}

// Each overlay window lies over its display's usable area with no window above it, and the page
// is drawn there (the middle of the display, under its card, is not the bare desktop); it lasts.
void expect_shown(Desk& desk) {
  for (std::size_t i = 0; i < kOverlays.size(); ++i) {
    const auto& [label, area] = kOverlays[i];
    const Window window = overlay_window(desk.program, label);
    EXPECT_TRUE(lasts([&] { return on_screen(window) == area; })) << label << " lies at " << text(on_screen(window));
    const std::vector<Window> above = viewable_above(window);
    for (Window other : above) {
      const bool overlay = std::ranges::any_of(kOverlays, [&](const auto& o) { return overlay_window(desk.program, o.first) == other; });
      EXPECT_TRUE(overlay) << label << " lies under window " << other;
    }
    const auto [x, y] = middle(area);
    if (!lasts([&] { return screen_pixel(x, y) != desk.bare[i]; })) {
      ADD_FAILURE() << label << ": its page is not drawn (the screen kept as full-stack-not-drawn-" << window_manager() << ".png)";
      keep_screen("full-stack-not-drawn-" + window_manager() + ".png");
    }
  }
}

// Digit 1, typed on the keyboard, reaches the page that has the keys and picks the first display.
void pick_with_a_digit(Desk& desk) {
  desk.input.type(XK_1);
  ASSERT_TRUE(page_heard(desk.program, "overlay-0", "1")) << "the page never heard the 1";
  ASSERT_TRUE(spin_until([&] { return page_mode(desk.program) != "SELECT_SCREEN"; }, kGuardSeconds)) << "the 1 picked nothing";
}

// Escape, typed, walks back one step at a time until the overlay is put away.
void escape_until_idle(Desk& desk) {
  for (int step = 0; step < 4 && page_mode(desk.program) != "IDLE"; ++step) {
    const std::string before = page_mode(desk.program);
    desk.input.type(XK_Escape);
    ASSERT_TRUE(spin_until([&] { return page_mode(desk.program) != before; }, kGuardSeconds)) << "Escape did nothing in " << before;
  }
  ASSERT_EQ(page_mode(desk.program), "IDLE");
}

// No overlay window lies on the screen or in a window manager's list, the application has the X
// focus and the keys, and the program holds no grab; it lasts.
void expect_put_away(Desk& desk) {
  for (const auto& [label, area] : kOverlays) {
    const Window window = overlay_window(desk.program, label);
    EXPECT_TRUE(lasts([&] { return !meets_the_screen(window); })) << label << " still lies at " << text(on_screen(window));
    EXPECT_EQ(std::ranges::count(client_list(), window), 0) << label << " is listed";
  }
  EXPECT_EQ(desk.app.key_presses(), 0) << "the application heard keys meant for the overlay";
  EXPECT_TRUE(lasts([&] { return desk.app.has_focus(); }))
      << "the application does not have the X focus back: " << focus_holder(desk.program, desk.app.window()) << " has it";
  EXPECT_TRUE(lasts([&] { return desk.holder.keyboard_free(); })) << "a grab of the keyboard is still held";
  desk.input.type(XK_a);
  EXPECT_TRUE(spin_until([&] { return desk.app.key_presses() > 0; }, kGuardSeconds))
      << "the application never had the keyboard back: " << focus_holder(desk.program, desk.app.window()) << " has the focus";
}

// The application has the focus; Cmd+Tab opens the overlay, drawn on both displays. The screen as
// it then is (shown, or what the user was left with) is kept as `screenshot` when one is named.
void open_overlay(Desk& desk, const std::string& screenshot = "") {
  ASSERT_NO_FATAL_FAILURE(focus_application(desk));
  const std::size_t from = press_cmd_tab(desk);
  const bool opened = desk.program.wait_until_opened(from, kOverlays.size(), kGuardSeconds);
  if (opened) expect_shown(desk);
  if (!screenshot.empty()) keep_screen(screenshot);
  ASSERT_TRUE(opened) << "the overlay never opened on both displays; the pages' calls:\n" << desk.program.call_names(from);
  ASSERT_TRUE(spin_until([&] { return page_mode(desk.program) == "SELECT_SCREEN"; }, kGuardSeconds))
      << page_mode(desk.program);
}

// Cmd+Tab, drawn on both displays, a digit, Escape until put away, the keyboard back.
void whole_round(Desk& desk, const std::string& screenshot = "") {
  SCOPED_TRACE("a whole round");
  ASSERT_NO_FATAL_FAILURE(open_overlay(desk, screenshot));
  record_keys(desk.program, "overlay-0");
  ASSERT_NO_FATAL_FAILURE(pick_with_a_digit(desk));
  ASSERT_NO_FATAL_FAILURE(escape_until_idle(desk));
  expect_put_away(desk);
}

void run_on_desk(ProgramInProcess& program, Application& app, const std::function<void(Desk&)>& body) {
  Desk desk{program, app};
  ASSERT_NO_FATAL_FAILURE(set_up(desk));
  body(desk);
}

// One test's program on the demo desktop, with an application of its own, running `body`.
void on_the_desktop(const std::function<void(Desk&)>& body) {
  TempHome home;
  ASSERT_TRUE(testing_support::save_seasoned_prefs());
  Application app;
  ASSERT_TRUE(app.opened()) << "cannot open the application's connections to the X display";
  ProgramInProcess program(KORVANTA_SOURCE_DIR "/fixtures/demo-desktop.json");
  ASSERT_TRUE(program.built) << program.built.error();
  EXPECT_EQ(program.run([&] { run_on_desk(program, app, body); }), 0);
}

TEST(FullStack, TheOverlayTakesTheKeyboardFromTheApplicationAndGivesItBack) {
  on_the_desktop([](Desk& desk) {
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round) + " on the desktop of window manager " + window_manager());
      whole_round(desk);
      ASSERT_FALSE(::testing::Test::HasFailure());
    }

    ASSERT_NO_FATAL_FAILURE(focus_application(desk));
    ASSERT_TRUE(show_settings(desk.program.shell()));
    GtkWidget* settings = gtk_widget_get_toplevel(GTK_WIDGET(desk.program.shell().webview("settings")));
    const Window settings_window = GDK_WINDOW_XID(gtk_widget_get_window(settings));
    EXPECT_TRUE(spin_until([&] {
      Window focused = 0;
      int revert_to = 0;
      XGetInputFocus(program_display(), &focused, &revert_to);
      return focused == settings_window;
    }, kGuardSeconds)) << "the settings window never took the focus";
    if (window_manager() != "none") {
      EXPECT_TRUE(spin_until([&] { return std::ranges::count(client_list(), settings_window) == 1; }, kGuardSeconds))
          << "the window manager never listed it";
    }
  });
}

// The faults. Each leaves the overlay put away, or hidden as it was; a whole round follows.

// The web process of the overlay pages (one serves both) dies while the overlay is hidden: both pages
// are loaded again, again in one process, and the next Cmd+Tab (the whole round) opens it on every
// display.
void pages_die_while_hidden(Desk& desk) {
  const std::vector<pid_t> before = web_processes();
  ASSERT_EQ(before.size(), 1u) << "the overlay pages do not share one web process";
  ASSERT_NO_FATAL_FAILURE(end_web_process(desk.program, "overlay-0"));
  ASSERT_TRUE(desk.program.wait_until_listening({"overlay-0", "overlay-1"})) << "the pages were not loaded again";
  const std::vector<pid_t> after = web_processes();
  ASSERT_EQ(after.size(), 1u) << "the pages loaded again do not share one web process";
  EXPECT_NE(after, before);
}

// The overlay is off every display: no overlay window meets the screen.
void expect_overlay_gone(Desk& desk, const char* after) {
  auto away = [&] {
    return std::ranges::none_of(kOverlays, [&](const auto& o) { return meets_the_screen(overlay_window(desk.program, o.first)); });
  };
  ASSERT_TRUE(spin_until(away, kGuardSeconds))
      << after << ", overlay-0 still lies at " << text(on_screen(overlay_window(desk.program, "overlay-0")))
      << " and overlay-1 at " << text(on_screen(overlay_window(desk.program, "overlay-1")));
}

// overlay-0's page dies while the overlay is shown: the overlay is put away, with no key typed (a
// user is never left with a dead overlay over the screens), and the keyboard is the application's.
void page_dies_while_shown(Desk& desk) {
  ASSERT_NO_FATAL_FAILURE(open_overlay(desk));
  ASSERT_NO_FATAL_FAILURE(end_web_process(desk.program, "overlay-0"));
  ASSERT_NO_FATAL_FAILURE(expect_overlay_gone(desk, "once its page died"));
  expect_put_away(desk);
}

// Another client holds the keyboard as the overlay opens. Once it lets go, the program takes the
// keyboard, and typed keys reach the overlay's page, not the application.
void keyboard_held_as_it_opens(Desk& desk) {
  KeyboardHolder other;
  ASSERT_TRUE(other.hold()) << "the other client could not take the keyboard";
  // Held until the overlay is on the screen (where the program asks for the keyboard), and half
  // a second longer.
  ASSERT_NO_FATAL_FAILURE(open_overlay(desk));
  main_loop_pause(500);
  other.let_go();
  EXPECT_TRUE(lasts([&] { return !desk.holder.keyboard_free(); })) << "nobody took the keyboard once the other client let go";
  record_keys(desk.program, "overlay-0");
  ASSERT_NO_FATAL_FAILURE(pick_with_a_digit(desk));
  ASSERT_NO_FATAL_FAILURE(escape_until_idle(desk));
  expect_put_away(desk);
}

// The desktop changes while the overlay is hidden, as it does all day: an agent assigns a window
// through MCP. The hidden windows' pages still draw the desktop as it was, so at the next Cmd+Tab
// every window waits, off the screen, until its page has the fresh snapshot drawn.
void change_the_desktop(Desk& desk) {
  AppState& state = *desk.program.process.state;
  auto workspace = mcp::mcp_call_tool("get_workspace_state", nlohmann::json::object(), state);
  ASSERT_TRUE(workspace) << workspace.error();
  const nlohmann::json& screen = workspace->at("workspace").at("screens").at(0);
  const nlohmann::json& section = screen.at("layers").at(screen.at("active_layer").get<std::size_t>()).at("sections").at(0);
  // The terminal's window, in the ultrawide's first section.
  auto assigned = mcp::mcp_call_tool("assign_window_to_section",
                                     {{"pid", 503}, {"section_id", section.at("id")}, {"cg_window_id", 301}, {"raise", false}},
                                     state);
  ASSERT_TRUE(assigned) << assigned.error();
}

// Cmd+Tab, and `key` typed at once, on the desktop as the pages drew it or changed since
// (`changed`): the moment a page first answers the trigger, the program's first step on it, when no
// window is on the screen yet. From then on every key is the overlay's: the application hears
// nothing. A digit picks once its page can act, as the same
// digit does on a desktop that did not change (the page's mode is then `picked`); Escape cancels
// the opening, and no window ever comes on the screen for it.
void key_at_once(Desk& desk, KeySym key, bool changed) {
  // What the digit picks when it is typed into a drawn overlay, the desktop unchanged.
  std::string picked;
  if (key != XK_Escape) {
    ASSERT_NO_FATAL_FAILURE(open_overlay(desk));
    record_keys(desk.program, "overlay-0");
    ASSERT_NO_FATAL_FAILURE(pick_with_a_digit(desk));
    picked = page_mode(desk.program);
    ASSERT_NO_FATAL_FAILURE(escape_until_idle(desk));
    expect_put_away(desk);
  }
  if (changed) {
    ASSERT_NO_FATAL_FAILURE(change_the_desktop(desk));
  }
  record_keys(desk.program, "overlay-0");
  ASSERT_NO_FATAL_FAILURE(focus_application(desk));
  std::vector<Window> windows;
  for (const auto& [label, area] : kOverlays) windows.push_back(overlay_window(desk.program, label));
  Moves moves(windows);

  const std::size_t from = press_cmd_tab(desk);
  const std::size_t heard = desk.program.wait_for_call("consume_overlay_trigger", from);
  ASSERT_LT(heard, desk.program.calls.size()) << "no page heard the trigger; the pages' calls:\n" << desk.program.call_names(from);
  desk.input.type(key);
  EXPECT_FALSE(moves.met_the_screen()) << "a window was on the screen before the key was typed: it came late";

  if (key == XK_Escape) {
    EXPECT_TRUE(lasts([&] { return !desk.program.process.overlay_trigger.overlay_visible && page_mode(desk.program) == "IDLE"; }))
        << "the overlay is not put away: " << page_mode(desk.program) << "; the pages' calls:\n" << desk.program.call_names(from);
    // Past every deadline of the opening: a window held back for its page, or on its way, would have
    // come out by now.
    main_loop_pause(static_cast<guint>(kHeldBackPatience.count()) + 1000 + kLastsMs);
    EXPECT_FALSE(moves.met_the_screen()) << "a window came on the screen for an opening cancelled before it showed";
  } else {
    EXPECT_TRUE(page_heard(desk.program, "overlay-0", "1")) << "the page never heard the 1";
    EXPECT_TRUE(lasts([&] { return page_mode(desk.program) == picked; }))
        << "the 1 did not pick as it does in a drawn overlay: " << page_mode(desk.program) << ", not " << picked
        << "; the pages' calls:\n" << desk.program.call_names(from);
    ASSERT_NO_FATAL_FAILURE(escape_until_idle(desk));
  }
  expect_put_away(desk);
}

// Clicks on the shown overlay, one over the application's window (where the window manager put
// it), then one over a bare part of the desktop: the overlay stays above every window, and once
// Escape has put it away the application still has the X focus and the keys.
void clicks_on_the_overlay(Desk& desk) {
  ASSERT_NO_FATAL_FAILURE(open_overlay(desk));
  const auto [x, y] = middle(on_screen(desk.app.window()));
  desk.input.click(x, y);
  desk.input.click(kBareDesktop.first, kBareDesktop.second);
  expect_shown(desk);
  ASSERT_NO_FATAL_FAILURE(escape_until_idle(desk));
  expect_put_away(desk);
}

// Once the overlay has been shown and put away, each hidden window's page changes what it draws a
// few times, as pages do while hidden (the put-away view, a fresh snapshot, a changed desktop), each
// change a view of a name of its own, and each change's frames must come: the window that comes back
// at the next Cmd+Tab waits for its page's newest frame, which is there, and never for its deadline.
void hidden_pages_draw(Desk& desk) {
  ASSERT_NO_FATAL_FAILURE(whole_round(desk));
  for (const auto& [label, area] : kOverlays) {
    WebKitWebView* view = desk.program.shell().webview(label);
    for (int change = 1; change <= 4; ++change) {
      // A faint background and a view named for it, and back again: the page ends as it was.
      const bool faint = change % 2 != 0;
      page_eval(view, "window.__framed = false; document.body.style.background = '" +
                          std::string(faint ? "rgba(0, 0, 0, 0.02)" : "") + "'; " +
                          (faint ? "document.body.dataset.view = 'hidden-change-" + std::to_string(change) + "';"
                                 : std::string("delete document.body.dataset.view;")) +
                          " requestAnimationFrame(() => requestAnimationFrame(() => window.__framed = true)); return true;");
      ASSERT_TRUE(spin_until([&] { return testing_support::run_in_page(view, "return window.__framed;").json == "true"; }, kGuardSeconds))
          << label << "'s page, hidden, drew no frame for change " << change;
    }
  }
  testing_support::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(open_overlay(desk));
  EXPECT_EQ(log.take().find("shown before it drew"), std::string::npos) << "a window waited for a frame that was there";
  ASSERT_NO_FATAL_FAILURE(escape_until_idle(desk));
  expect_put_away(desk);
}

// The overlay pages' web process stopped (SIGSTOP: a page busy for good), continued as the fault
// ends, whatever happens.
struct StoppedPages {
  StoppedProcesses processes{web_processes()};
  bool stopped() { return !processes.pids().empty() && spin_until([&] { return processes.stopped(); }, kGuardSeconds); }
};

// The overlay pages stop answering while the overlay is shown, and Escape is typed: the overlay is put
// away once WebKit says the page does not answer (a few seconds), and the keyboard is the
// application's, with the pages still stopped.
void pages_stop_while_shown(Desk& desk) {
  ASSERT_NO_FATAL_FAILURE(open_overlay(desk));
  StoppedPages pages;
  ASSERT_TRUE(pages.stopped()) << "the web process never stopped";
  desk.input.type(XK_Escape);
  ASSERT_NO_FATAL_FAILURE(expect_overlay_gone(desk, "with its pages stopped"));
  expect_put_away(desk);
}

// The overlay pages stop answering while it is hidden; Cmd+Tab brings the overlay, its windows come
// back without the frames they wait for, and the first key typed, which the pages cannot take, puts
// it away once WebKit says they do not answer: the keyboard is the application's again.
void pages_stop_while_hidden(Desk& desk) {
  StoppedPages pages;
  ASSERT_TRUE(pages.stopped()) << "the web process never stopped";
  ASSERT_NO_FATAL_FAILURE(focus_application(desk));
  press_cmd_tab(desk);
  ASSERT_TRUE(spin_until([&] { return !desk.holder.keyboard_free(); }, kGuardSeconds)) << "the overlay never took the keyboard";
  desk.input.type(XK_Escape);
  ASSERT_NO_FATAL_FAILURE(expect_overlay_gone(desk, "with its pages stopped"));
  expect_put_away(desk);
}

// Waits for a web process not in `seen` to start and hand its pid over (see PidHandOvers), then
// kills it as a crash would, and notes it in `seen`; false when none came.
bool kill_next_web_process(std::vector<pid_t>& seen) {
  testing_support::PidHandOvers hand_overs;
  pid_t next = 0;
  const bool came = spin_until([&] {
    for (pid_t pid : web_processes()) {
      if (std::ranges::find(seen, pid) == seen.end() && hand_overs.done(pid)) next = pid;
    }
    return next != 0;
  }, kGuardSeconds);
  if (!came) return false;
  seen.push_back(next);
  kill(next, SIGKILL);
  return true;
}

// The overlay pages' web process ends, and the new one its pages are loaded again in is killed as
// soon as it has started: the program outlives both, and loads the pages again once more.
void new_process_killed_as_it_starts(Desk& desk) {
  std::vector<pid_t> seen = web_processes();
  ASSERT_NO_FATAL_FAILURE(end_web_process(desk.program, "overlay-0"));
  ASSERT_TRUE(kill_next_web_process(seen)) << "the pages were not loaded again in a new web process";
  ASSERT_TRUE(desk.program.wait_until_listening({"overlay-0", "overlay-1"})) << "the pages were not loaded again";
}

// The overlay pages' web process is killed, and each new one as soon as it has started: the pages are
// loaded again later and later (1 s, 2 s, 4 s), then given up, with one error for each window, and no
// web process starts for them until the overlay is asked for (the whole round, which loads them).
void pages_killed_again_and_again(Desk&) {
  testing_support::LogCapture log;
  std::vector<pid_t> seen = web_processes();
  ASSERT_EQ(seen.size(), 1u);
  kill(seen.front(), SIGKILL);
  for (int reload = 1; reload <= 4; ++reload) {
    ASSERT_TRUE(kill_next_web_process(seen)) << "reload " << reload << " started no web process";
  }
  // What the log said so far: each look takes what came since the one before.
  std::string said;
  const auto given_up = [&] {
    said += log.take();
    int errors = 0;
    for (std::size_t at = said.find("keeps ending"); at != std::string::npos; at = said.find("keeps ending", at + 1)) ++errors;
    return errors;
  };
  ASSERT_TRUE(spin_until([&] { return given_up() == 2; }, kGuardSeconds)) << said;
  EXPECT_EQ(web_processes(), std::vector<pid_t>{}) << "a page given up was loaded again";
}

// Another client destroys the settings window (as `xdotool windowclose` does): Cmd+Tab works as
// ever, and the settings window, asked for, is made again with its page.
void settings_window_destroyed(Desk& desk) {
  ASSERT_TRUE(show_settings(desk.program.shell()));
  WebKitWebView* view = desk.program.shell().webview("settings");
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }, kGuardSeconds));
  const Window settings = GDK_WINDOW_XID(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view))));
  {
    Connection other;
    XDestroyWindow(other.get(), settings);
    XSync(other.get(), False);
  }
  ASSERT_TRUE(spin_until([&] { return desk.program.shell().webview("settings") == nullptr; }, kGuardSeconds))
      << "the settings window was not forgotten";
  ASSERT_NO_FATAL_FAILURE(whole_round(desk));
  ASSERT_TRUE(show_settings(desk.program.shell()));
  WebKitWebView* again = desk.program.shell().webview("settings");
  ASSERT_NE(again, nullptr) << "the settings window was not made again";
  EXPECT_TRUE(spin_until([&] {
    return testing_support::run_in_page(again, "return document.querySelector('[data-page=settings]') !== null;").json == "true";
  }, kGuardSeconds)) << "the settings window made again shows no settings page";
  ASSERT_TRUE(desk.program.shell().hide("settings"));
}

struct Fault {
  const char* name;
  std::function<void(Desk&)> fault;
  // The screenshot the round after the fault keeps of the overlay shown, one per desktop.
  const char* screenshot = nullptr;
};

const Fault kFaults[] = {
    {.name = "ThePagesDieWhileHidden", .fault = pages_die_while_hidden, .screenshot = "after-a-dead-page"},
    {.name = "TheFirstPageDiesWhileShown", .fault = page_dies_while_shown},
    {.name = "ThePagesStopWhileShownThenEscape", .fault = pages_stop_while_shown},
    {.name = "ThePagesStopWhileHiddenThenCmdTab", .fault = pages_stop_while_hidden},
    {.name = "TheNewWebProcessIsKilledAsItStarts", .fault = new_process_killed_as_it_starts},
    {.name = "ThePagesAreKilledAgainAndAgain", .fault = pages_killed_again_and_again},
    {.name = "AnotherClientDestroysTheSettingsWindow", .fault = settings_window_destroyed},
    {.name = "AnotherClientHoldsTheKeyboardAsItOpens", .fault = keyboard_held_as_it_opens},
    {.name = "ADigitIsTypedTheMomentItOpens", .fault = [](Desk& d) { key_at_once(d, XK_1, false); }},
    {.name = "ADigitIsTypedTheMomentItOpensOnAChangedDesktop", .fault = [](Desk& d) { key_at_once(d, XK_1, true); }},
    {.name = "EscapeIsTypedTheMomentItOpensOnAChangedDesktop", .fault = [](Desk& d) { key_at_once(d, XK_Escape, true); }},
    {.name = "ClicksOnTheOverlay", .fault = clicks_on_the_overlay},
    {.name = "TheHiddenPagesDraw", .fault = hidden_pages_draw},
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class OverlayFault : public testing::TestWithParam<Fault> {};

TEST_P(OverlayFault, ThenAWholeRoundWorks) {
  on_the_desktop([](Desk& desk) {
    SCOPED_TRACE(std::string(GetParam().name) + " on the desktop of window manager " + window_manager());
    {
      SCOPED_TRACE("the fault");
      ASSERT_NO_FATAL_FAILURE(GetParam().fault(desk));
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    const char* screenshot = GetParam().screenshot;
    whole_round(desk, screenshot ? "full-stack-" + std::string(screenshot) + "-" + window_manager() + ".png" : "");
  });
}

INSTANTIATE_TEST_SUITE_P(OnThisDesktop, OverlayFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvanta
