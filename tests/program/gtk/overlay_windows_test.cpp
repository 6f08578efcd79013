// The overlay windows in the real shell, under a virtual X server: one run on a two-display
// desktop, the page's commands answered by the program's command dispatcher. The windows sit on
// their displays, undecorated and above the settings window; shown click-through, a real click at
// the overlay's centre reaches the settings window beneath it; shown interactive, the overlay
// takes it; then they hide again. Screenshots are kept under the build folder: the overlay's
// display cards on both displays (artefacts/overlay.png) and the layout editor on the first
// (artefacts/editor.png). A second run, on one display, keeps the editor under the Accessibility
// error and the layer panel with its tip (see the end of the file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "commands/commands.h"
#include "workspace_ops/operation_table.h"
#include "desktop_events/overlay/overlay_chrome.h"
#include "desktop_events/event_tap.h"
#include "desktop_events/overlay/overlay_trigger.h"
#include "platform/posix/system_time.h"
#include "platform/sim/sim_desktop.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/page_assets.h"
#include "state/defaults.h"
#include "support/main_loop_wait.h"
#include "support/page_eval.h"
#include "support/screenshots.h"
#include "support/temp_home.h"
#include "core/workers.h"

// Last: Xlib's macros (Status, None, ...) would clash with the program's names.
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

namespace korvanta {
namespace {

using testing_support::capture_screen;
using testing_support::keep_screen;
using testing_support::page_eval;
using testing_support::pixel;
using testing_support::main_loop_pause;
using testing_support::page_wait;
using testing_support::spin_until;

struct Rect {
  int x, y, width, height;
  friend bool operator==(const Rect&, const Rect&) = default;
};

GtkWidget* toplevel(shell::GtkShell& shell, const std::string& label) {
  WebKitWebView* view = shell.webview(label);
  return view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
}

// Where the X server has the window now; all zero while it is not viewable.
Rect frame_of(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  if (!surface || !gdk_window_is_viewable(surface)) return {0, 0, 0, 0};
  int x = 0, y = 0;
  XWindowAttributes attributes;
  Display* display = GDK_WINDOW_XDISPLAY(surface);
  if (!XGetWindowAttributes(display, GDK_WINDOW_XID(surface), &attributes)) return {0, 0, 0, 0};
  Window child;
  XTranslateCoordinates(display, GDK_WINDOW_XID(surface), DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

// As frame_of, and all zero too while none of it lies on the screen (kept mapped while hidden,
// parked off it).
Rect frame_on_screen(GtkWidget* window) {
  const Rect frame = frame_of(window);
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XWindowAttributes screen;
  if (XGetWindowAttributes(display, DefaultRootWindow(display), &screen) &&
      (frame.x + frame.width <= 0 || frame.y + frame.height <= 0 || frame.x >= screen.width || frame.y >= screen.height)) {
    return {0, 0, 0, 0};
  }
  return frame;
}

// The window that has the X server's keyboard focus.
Window input_focus() {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  Window focused = 0;
  int revert_to = 0;
  XGetInputFocus(display, &focused, &revert_to);
  return focused;
}

// The top-level windows of the screen, bottom first.
std::vector<Window> stacking_order() {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> order;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    order.assign(children, children + count);
    XFree(children);
  }
  return order;
}

// The window's place in the screen's stacking order: that of its top-level window (the frame a
// window manager puts it in, when one does).
std::ptrdiff_t stack_position(GtkWidget* window) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  Window top = GDK_WINDOW_XID(gtk_widget_get_window(window));
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, top, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  const std::vector<Window> order = stacking_order();
  return std::ranges::find(order, top) - order.begin();
}

// A real click of the first button at a point of the screen, through the X server's test input.
void click_at(int x, int y) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// Pointer presses, which the page sees even where it keeps the mouse events that follow from its
// elements (the editor's dividers do).
constexpr const char* kCountPresses =
    "window.__presses = 0; document.addEventListener('pointerdown', () => { window.__presses++; }, true); return true;";

// Both displays, as the system reports them (bottom-up): a 1600 x 900 display with a 25-point
// menu bar, and a 960 x 640 one to its right, top edges aligned.
const std::vector<os::ScreenRecord> kScreens = {
    {{0, 0, 1600, 900}, {0, 0, 1600, 875}, "Main"},
    {{1600, 260, 960, 640}, {1600, 260, 960, 640}, "Side"},
};
const Rect kOverlay0{0, 25, 1600, 875};
const Rect kOverlay1{1600, 0, 960, 640};

// The program's side of the pages: the default workspace of the desktop's displays and the command
// dispatcher over it, with the overlay windows of the test's shell.
struct Core {
  explicit Core(std::vector<DisplayInfo> displays) : state{default_workspace(displays)} {}

  std::optional<Result<std::string>> run(const std::string& caller, const std::string& name,
                                         const nlohmann::json& args) {
    if (!overlay) return std::nullopt;
    acks += name == "ack_overlay_listeners_ready";
    CommandContext context{state, operations, seams, spaces, shell, &trigger, &tap, &*overlay, caller};
    return run_command(name, args, context);
  }

  AppState state;
  SpaceState spaces;
  const OperationTable operations = workspace_operations(*state.intercept_cmd_tab);
  CommandSeams seams;
  OverlayTriggerState trigger;
  Workers workers;
  EventTap tap{trigger, workers};
  DockState dock;
  shell::Shell* shell = nullptr;
  std::optional<OverlayChrome> overlay;
  std::size_t acks = 0;  // the pages' acknowledgements that they listen
};

// Waits until every page named has drawn `selector` and a frame has been painted since, and none
// of them, nor the settings window's status line, shows an error.
void wait_drawn(shell::GtkShell& shell, std::initializer_list<const char*> labels, const std::string& selector) {
  for (const char* label : labels) {
    WebKitWebView* view = shell.webview(label);
    EXPECT_EQ(page_wait(view, "return document.querySelector('" + selector + "') !== null;"), true) << label;
    page_eval(view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    EXPECT_EQ(page_eval(view, "return document.querySelector('.error-line') === null;"), true) << label;
  }
  EXPECT_EQ(page_eval(shell.webview("settings"), "return document.querySelector('.settings-status').textContent.trim();"),
            "");
}

void check_overlay(shell::GtkShell& shell, sim::SimDesktop& desktop, Core& core) {
  core.shell = &shell;
  OverlayTriggerState& trigger = core.trigger;
  core.overlay.emplace(shell, core.state, core.dock, trigger);
  OverlayChrome& overlay = *core.overlay;
  DockState& dock = core.dock;
  std::atomic<bool>& visible = trigger.overlay_visible;
  std::atomic<bool>& ui_active = trigger.overlay_ui_active;

  // The settings window, shown and moved so that it lies under the centre of display 0 (a window
  // manager puts its frame there, the window a little inside it).
  ASSERT_TRUE(show_settings(shell));
  ASSERT_TRUE(shell.set_position("settings", 300, 200));
  GtkWidget* settings = toplevel(shell, "settings");
  const auto covers = [](const Rect& r, int x, int y) { return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height; };
  ASSERT_TRUE(spin_until([&] {
    const Rect frame = frame_on_screen(settings);
    return frame.width == 980 && frame.height == 680 && covers(frame, 400, 300) &&
           covers(frame, kOverlay0.x + kOverlay0.width / 2, kOverlay0.y + kOverlay0.height / 2);
  })) << frame_on_screen(settings).x << "," << frame_on_screen(settings).y;
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(shell.webview("settings")); }));
  page_eval(shell.webview("settings"), kCountPresses);

  // Hidden, from the start and after every hide, an overlay window lies wholly above and left of
  // the screen's top-left corner: a screen that grows (a display added below or to the right) never
  // brings it back.
  const auto parked_away = [&](const char* label) {
    const Rect frame = frame_of(toplevel(shell, label));
    return frame.width > 0 && frame.x + frame.width <= 0 && frame.y + frame.height <= 0;
  };
  auto displays = list_displays();
  ASSERT_TRUE(displays && overlay.prepare_overlay_windows(*displays));
  for (const char* label : {"overlay-0", "overlay-1"}) EXPECT_TRUE(spin_until([&] { return parked_away(label); })) << label;

  ASSERT_TRUE(overlay.show_overlay_windows(true));
  EXPECT_TRUE(visible && ui_active && dock.dock_hidden);
  EXPECT_EQ(desktop.own_app.presentation_options() & os::kPresentationHideDock, os::kPresentationHideDock);
  for (const auto& [label, expected] : {std::pair{"overlay-0", kOverlay0}, {"overlay-1", kOverlay1}}) {
    GtkWidget* window = toplevel(shell, label);
    ASSERT_NE(window, nullptr) << label;
    ASSERT_TRUE(spin_until([&] { return frame_on_screen(window) == expected; }, 20)) << label;
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window))) << label;
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(window))), std::string("Korvanta — ") + label);
    if (gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      EXPECT_EQ(gdk_visual_get_depth(gtk_widget_get_visual(window)), 32) << label;
    }
    EXPECT_GT(stack_position(window), stack_position(settings)) << label << " is above the settings window";
    WebKitWebView* view = shell.webview(label);
    ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
    EXPECT_EQ(page_wait(view, "return window.__KORVANTA__ ? window.__KORVANTA__.label : null;"), label);
    page_eval(view, kCountPresses);
  }

  // Click-through: the press at the overlay's centre lands in the settings window beneath it.
  const int centre_x = kOverlay0.x + kOverlay0.width / 2;
  const int centre_y = kOverlay0.y + kOverlay0.height / 2;
  click_at(centre_x, centre_y);
  EXPECT_EQ(page_wait(shell.webview("settings"), "return window.__presses === 1 ? 1 : null;"), 1);
  EXPECT_EQ(page_eval(shell.webview("overlay-0"), "return window.__presses;"), 0);

  // Cmd+Tab's overlay as the page draws it: both displays offer their card. Kept once the cards are
  // on the screen: a point of overlay-1's card differs from the bare background outside every
  // overlay. With a compositing manager the scrim is also blended over what lies beneath: it
  // differs over the settings window and over the bare background.
  shell.emit("trigger_overlay", nlohmann::json{{"mode", "focus"}});
  wait_drawn(shell, {"overlay-0", "overlay-1"}, ".screen-card");
  const bool composited = std::getenv("KORVANTA_COMPOSITOR") && std::string(std::getenv("KORVANTA_COMPOSITOR")) == "1";
  if (composited) {
    ASSERT_TRUE(spin_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; }, 20));
  }
  ASSERT_TRUE(spin_until(
      [&] {
        GdkPixbuf* shot = capture_screen();
        const guint32 bare = pixel(shot, 2400, 1200);
        const guint32 card = pixel(shot, kOverlay1.x + kOverlay1.width / 2, kOverlay1.y + kOverlay1.height / 2);
        const guint32 scrim = pixel(shot, 100, 120);
        const guint32 over_settings = pixel(shot, 400, 300);  // left of overlay-0's card
        g_object_unref(shot);
        return card != bare && (!composited || over_settings != scrim);
      },
      20));
  // A window manager may raise the window clicked through the overlay: the overlay stays above it.
  for (const char* label : {"overlay-0", "overlay-1"}) {
    EXPECT_GT(stack_position(toplevel(shell, label)), stack_position(settings)) << label << " after the click";
  }
  keep_screen("overlay.png");

  // The layout editor, opened as the settings page opens it (the overlay shown interactive, then the
  // trigger): digit 1 picks the first display and the other overlay window goes away. The digit
  // waits for what the trigger opens (the screen picking of Edit Layout), not for the screen picking
  // that Cmd+Tab left.
  auto shown = core.run("settings", "show_overlay_interactive", nlohmann::json::object());
  ASSERT_TRUE(shown && *shown) << (shown ? shown->error() : "no such command");
  shell.emit("trigger_overlay", nlohmann::json{{"mode", "edit_layout"}});
  for (const char* label : {"overlay-0", "overlay-1"}) {
    ASSERT_EQ(page_wait(shell.webview(label), "return document.querySelector('[data-intent=edit_layout][data-mode=SELECT_SCREEN]') !== null || null;"),
              true)
        << label;
  }
  shell.emit("korvanta_overlay_digit", nlohmann::json{{"digit", 1}, {"press", next_input(trigger)}});
  wait_drawn(shell, {"overlay-0"}, "[data-mode=EDIT_LAYOUT] .edit-layout-grid [data-section]");
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the editor was not drawn";
  ASSERT_TRUE(spin_until([&] { return frame_on_screen(toplevel(shell, "overlay-1")) == Rect{0, 0, 0, 0}; }, 20));
  // Still there once both windows' activations have ended, and a moment later: not a mode that
  // another window's late step replaces.
  for (const char* label : {"overlay-0", "overlay-1"}) {
    EXPECT_EQ(page_wait(shell.webview(label), "return document.querySelector('[data-page=overlay][data-activating=false]') !== null || null;"),
              true)
        << label;
  }
  main_loop_pause(500);
  for (const char* label : {"overlay-0", "overlay-1"}) {
    EXPECT_EQ(page_eval(shell.webview(label), "const e = document.querySelector('[data-page=overlay]'); return e.dataset.mode + ' ' + e.dataset.screen;"),
              "EDIT_LAYOUT 0")
        << label;
  }
  EXPECT_EQ(core.state.overlay_mode.get(), "EDIT_LAYOUT");
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the editor did not stay";
  // On the screen once the divider between the two columns, in the accent's hue, is drawn down the
  // middle of display 0.
  ASSERT_TRUE(spin_until(
      [&] {
        GdkPixbuf* shot = capture_screen();
        const guint32 divider = pixel(shot, kOverlay0.x + kOverlay0.width / 2, kOverlay0.y + 600);
        g_object_unref(shot);
        return (divider & 0xFF) > ((divider >> 16) & 0xFF) + 40;
      },
      20));
  keep_screen("editor.png");

  // Interactive: the same press now reaches the overlay.
  ASSERT_TRUE(overlay.show_overlay_windows(false));
  click_at(centre_x, centre_y);
  EXPECT_EQ(page_wait(shell.webview("overlay-0"), "return window.__presses === 1 ? 1 : null;"), 1);
  EXPECT_EQ(page_eval(shell.webview("settings"), "return window.__presses;"), 1);

  // Hidden again: not viewable, flags and Dock back; the settings window stays.
  overlay.hide_overlay_windows();
  for (const char* label : {"overlay-0", "overlay-1"}) {
    GtkWidget* window = toplevel(shell, label);
    EXPECT_TRUE(spin_until([&] { return frame_on_screen(window) == Rect{0, 0, 0, 0}; })) << label;
    EXPECT_EQ(shell.is_visible(label), false) << label;
  }
  EXPECT_FALSE(visible || ui_active || dock.dock_hidden);
  EXPECT_EQ(desktop.own_app.presentation_options(), 0u);
  EXPECT_EQ(shell.is_visible("settings"), true);

  // Hidden in the same turn of the loop that showed and focused it, before GTK has heard of the
  // focus: the window keeps no keyboard focus, then or a moment later, and its page last heard that
  // it lost the focus. Shown again, the page hears that it gained it (and acknowledges the core).
  GtkWidget* first = toplevel(shell, "overlay-0");
  WebKitWebView* first_page = shell.webview("overlay-0");
  page_eval(first_page, "window.__focus = []; window.__KORVANTA__.listen('shell:focus-changed', (f) => window.__focus.push(f)); return true;");
  ASSERT_TRUE(overlay.show_overlay_windows(true));
  overlay.hide_overlay_windows();
  const Window first_window = GDK_WINDOW_XID(gtk_widget_get_window(first));
  EXPECT_NE(input_focus(), first_window);
  main_loop_pause(300);
  EXPECT_NE(input_focus(), first_window);
  EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(first)));
  EXPECT_EQ(page_eval(first_page, "return window.__focus.at(-1) === true;"), false);
  const std::size_t acks = core.acks;
  ASSERT_TRUE(overlay.show_overlay_windows(true));
  EXPECT_EQ(page_wait(first_page, "return window.__focus.at(-1) === true || null;"), true);
  EXPECT_TRUE(spin_until([&] { return core.acks > acks; }, 20));
  overlay.hide_overlay_windows();
  EXPECT_TRUE(spin_until([&] { return frame_on_screen(first) == Rect{0, 0, 0, 0}; })) << "overlay-0";

  // The displays shrink, one of them below the windows' smallest starting size: the next show
  // sizes every window down to its display.
  desktop.set_screens({{{0, 0, 800, 600}, {0, 0, 800, 600}, "Main"}, {{800, 570, 40, 30}, {800, 570, 40, 30}, "Tiny"}});
  ASSERT_TRUE(overlay.show_overlay_windows(true));
  for (const auto& [label, expected] : {std::pair{"overlay-0", Rect{0, 0, 800, 600}}, {"overlay-1", Rect{800, 0, 40, 30}}}) {
    GtkWidget* window = toplevel(shell, label);
    EXPECT_TRUE(spin_until([&] { return frame_on_screen(window) == expected; }, 20))
        << label << " " << frame_on_screen(window).width << "x" << frame_on_screen(window).height;
  }

  // Focusing is not showing: with every overlay hidden, refocusing maps none of them.
  overlay.hide_overlay_windows();
  refocus_overlay(shell);
  for (const char* label : {"overlay-0", "overlay-1"}) {
    EXPECT_EQ(shell.is_visible(label), false) << label;
    EXPECT_TRUE(spin_until([&] { return parked_away(label); })) << label;
  }
  EXPECT_FALSE(visible);

  // Points that X cannot hold (not a number, beyond 16 bits) are clamped, never converted blindly.
  const double nan = std::nan("");
  ASSERT_TRUE(shell.set_position("overlay-1", nan, -1e12));
  ASSERT_TRUE(shell.set_size("overlay-1", 1e12, nan));
  ASSERT_TRUE(shell.show("overlay-1"));
  GtkWidget* stretched = toplevel(shell, "overlay-1");
  // (The height asked for is one pixel; GTK keeps the window at least as high as its content needs.)
  EXPECT_TRUE(spin_until([&] {
    const Rect frame = frame_of(stretched);
    return frame.x == 0 && frame.y == -32768 && frame.width == 32767 && frame.height > 0;
  }, 20))
      << frame_of(stretched).x << "," << frame_of(stretched).y << " " << frame_of(stretched).width << "x"
      << frame_of(stretched).height;
  ASSERT_TRUE(shell.hide("overlay-1"));
}

// One real run of the shell on a simulated desktop of `screens`, the page's commands answered by
// the program's dispatcher; `check` runs inside the event loop.
template <class Check>
void run_on_desktop(const std::vector<os::ScreenRecord>& screens, Check check) {
  posix::SystemClock clock;
  posix::SystemThreads threads;
  sim::SimDesktop desktop;
  desktop.set_screens(screens);
  os::ScopedPlatform use(desktop.platform(clock, threads));
  auto displays = list_displays();
  ASSERT_TRUE(displays) << displays.error();
  Core core(*displays);

  shell::GtkShellOptions options;
  options.context = shell::build_app_context();
  options.assets = shell::embedded_page();
  options.commands = [&core](const shell::Caller& caller, const std::string& name, const nlohmann::json& args) {
    return core.run(caller.label, name, args);
  };
  auto shell = shell::GtkShell::create(clock, std::move(options));
  ASSERT_TRUE(shell) << shell.error();
  int code = (*shell)->run([&](shell::Shell& s) {
    check(**shell, desktop, core);
    core.overlay.reset();  // before the shell it drives
    s.exit(0);
  });
  EXPECT_EQ(code, 0);
}

TEST(GtkOverlayWindows, OneRealRunOnTwoDisplays) {
  testing_support::TempHome home;  // the preferences and presets the pages read
  run_on_desktop(kScreens, check_overlay);
}

// ---- What the user reads: the editor under the Accessibility error, the layer panel with its tip ----
//
// A second run on one 1600 x 900 display (a 25-point menu bar), kept apart from the run above. Two
// more screenshots are kept: the layout editor while Accessibility is refused
// (artefacts/editor-accessibility.png) and the layer panel with its "Pick a layer" tip
// (artefacts/layers-tip.png). In each, what the user must read or click is checked to lie under
// nothing else.

const std::vector<os::ScreenRecord> kOneScreen = {{{0, 0, 1600, 900}, {0, 0, 1600, 875}, "Main"}};

// Waits until the page has drawn `selector` and two frames have been painted since.
void wait_painted(WebKitWebView* view, const std::string& selector) {
  EXPECT_EQ(page_wait(view, "return document.querySelector(\"" + selector + "\") !== null;"), true) << selector;
  page_eval(view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
}

// A point of the first element matching `selector`, on the screen: `across` of the way from its
// left edge, half way down. The window lies at the display's visible frame (0, 25).
std::pair<int, int> point_on_screen(WebKitWebView* view, const std::string& selector, double across = 0.5) {
  const nlohmann::json c = page_eval(view, "const r = document.querySelector(\"" + selector + "\").getBoundingClientRect(); return [Math.round(r.left + r.width * " + std::to_string(across) + "), Math.round(r.top + r.height / 2)];");
  return {c.at(0).get<int>(), c.at(1).get<int>() + 25};
}

guint32 screen_pixel(std::pair<int, int> at) {
  GdkPixbuf* shot = capture_screen();
  const guint32 rgb = pixel(shot, at.first, at.second);
  g_object_unref(shot);
  return rgb;
}

// Waits until the screen shows the page's frame: the point is drawn in the colour `shows` tells.
bool on_screen(std::pair<int, int> at, bool (*shows)(guint32 rgb)) {
  const bool shown = spin_until([&] { return shows(screen_pixel(at)); }, 20);
  if (!shown) ADD_FAILURE() << "at " << at.first << "," << at.second << " the screen shows " << std::hex << screen_pixel(at);
  return shown;
}

constexpr auto red = [](guint32 c) { return ((c >> 16) & 0xFF) > (c & 0xFF) + 16; };
constexpr auto blue = [](guint32 c) { return (c & 0xFF) > ((c >> 16) & 0xFF) + 40; };

// Each element matching `selector` that a click at its centre does not reach, with what is drawn
// over it there.
std::vector<std::string> unreachable(WebKitWebView* view, const std::string& selector) {
  const nlohmann::json found = page_eval(view, "return [...document.querySelectorAll(\"" + selector + R"(")].flatMap((el) => {
      const r = el.getBoundingClientRect();
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return top && el.contains(top) ? [] : [`${el.getAttribute('aria-label') ?? el.textContent} under ${top?.outerHTML.slice(0, 60)}`];
    });)");
  return found.is_array() ? found.get<std::vector<std::string>>() : std::vector<std::string>{"no answer"};
}

// The elements matching `selector` whose box meets that of `over`.
std::vector<std::string> covered_by(WebKitWebView* view, const std::string& over, const std::string& selector) {
  const nlohmann::json found = page_eval(view, "const o = document.querySelector(\"" + over + "\").getBoundingClientRect(); return [...document.querySelectorAll(\"" + selector + R"(")].flatMap((el) => {
      const r = el.getBoundingClientRect();
      return r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom ? [`${el.className} ${el.textContent}`] : [];
    });)");
  return found.is_array() ? found.get<std::vector<std::string>>() : std::vector<std::string>{"no answer"};
}

// Gives the only screen a second layer, assigns a window to every section and marks the layout set
// up: Cmd+Tab then offers the layers.
void two_assigned_layers(Core& core) {
  auto workspace = core.state.workspace->write();
  Screen& screen = workspace->screens.at(0);
  Layer second = screen.layers.at(0);
  second.id += "-2";
  second.name = "Layer 2";
  second.index = 1;
  second.sections.resize(1);
  second.sections[0].id += "-2";
  second.sections[0].width = screen.width;
  screen.layers.push_back(second);
  std::uint32_t window = 0;
  for (Layer& layer : screen.layers) {
    for (Section& section : layer.sections) {
      ++window;
      section.apps = {AppInstance{"app-" + std::to_string(window), "com.example.editor", "Editor", 500, 0,
                                  "Window " + std::to_string(window), 200 + window, 1}};
    }
  }
  screen.desktops.at(0).layers = screen.layers;
  screen.layout_setup_done = screen.desktops.at(0).layout_setup_done = workspace->layout_setup_done = true;
}

void check_reading(shell::GtkShell& shell, sim::SimDesktop& desktop, Core& core) {
  core.shell = &shell;
  core.overlay.emplace(shell, core.state, core.dock, core.trigger);
  ASSERT_TRUE(core.overlay->show_overlay_windows(true));  // creates the window
  WebKitWebView* view = shell.webview("overlay-0");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
  EXPECT_EQ(page_wait(view, "return document.querySelector('[data-page=overlay]')?.dataset.listening === 'true';"), true);
  const std::string mode = "return document.querySelector('[data-page=overlay]').dataset.mode";

  // The editor while Accessibility is refused: the error line lies under the toolbar and its pills,
  // and every toolbar control takes a click where it is seen.
  desktop.apps.set_trusted(false);
  shell.emit("trigger_overlay", nlohmann::json{{"mode", "edit_layout"}});
  wait_painted(view, "[data-mode=EDIT_LAYOUT] .error-line");
  EXPECT_EQ(page_eval(view, "return document.querySelector('.error-line').textContent;"),
            "Grant Accessibility permission to Korvanta in System Settings.");
  EXPECT_EQ(unreachable(view, "[role=toolbar] button"), std::vector<std::string>{});
  EXPECT_EQ(covered_by(view, ".error-line", "[role=toolbar], [role=toolbar] ~ div"), std::vector<std::string>{});
  ASSERT_TRUE(on_screen(point_on_screen(view, ".error-line", 0.02), red));
  // The divider between the two columns (lit: the pointer rests on it) runs under the toolbar.
  const auto toolbar = point_on_screen(view, "[role=toolbar]");
  EXPECT_FALSE(blue(screen_pixel({800, toolbar.second}))) << "the divider is drawn over the toolbar";
  keep_screen("editor-accessibility.png");

  // Put away, then Cmd+Tab on a layout of two assigned layers: the layer panel with its tip, which
  // covers no plate, layer name, section count or thumbnail label.
  core.overlay->hide_overlay_windows();
  shell.emit("overlay_hide", nlohmann::json());
  EXPECT_EQ(page_wait(view, mode + " === 'IDLE';"), true);
  desktop.apps.set_trusted(true);
  two_assigned_layers(core);
  // As the event tap delivers Cmd+Tab: the windows shown click-through, then the trigger.
  ASSERT_TRUE(core.overlay->show_overlay_windows(true));
  shell.emit("trigger_overlay", nlohmann::json{{"mode", "focus"}});
  wait_painted(view, "[data-mode=SELECT_LAYER] [role=dialog][aria-label='Pick a layer']");
  EXPECT_EQ(page_eval(view, "return document.querySelectorAll('.layer-card').length;"), 2);
  EXPECT_EQ(covered_by(view, "[role=dialog]", ".cutout, .layer-card-name, .layer-card-count, .thumb-name, .thumb-label, .layer-panel button"),
            std::vector<std::string>{});
  EXPECT_EQ(page_eval(view, "return document.querySelector('.error-line') === null;"), true);
  EXPECT_TRUE(on_screen(point_on_screen(view, "[role=dialog] button", 0.1), blue));
  keep_screen("layers-tip.png");
  core.overlay->hide_overlay_windows();
}

TEST(GtkOverlayWindows, WhatTheUserReadsLiesUnderNothing) {
  testing_support::TempHome home;  // no coach tip seen yet
  run_on_desktop(kOneScreen, check_reading);
}

}  // namespace
}  // namespace korvanta
