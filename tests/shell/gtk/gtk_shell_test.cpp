// The real shell, under a virtual X server: one event loop for the whole test, driven from the
// set-up step. Waits are event-driven (main-loop iterations until something happened), with a
// guard that fails the test instead of hanging when it never does.
#include "shell/gtk/gtk_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "platform/posix/system_time.h"
#include "shell/page_assets.h"
#include "support/log_capture.h"
#include "support/main_loop_wait.h"
#include "support/page_eval.h"
#include "support/web_processes.h"

// Xlib, for a look at the screen as the X server composes it and for other clients of the display;
// its Status macro would hide the shell's Status type.
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace korvanta::shell {
namespace {

using testing_support::page_eval;
using testing_support::main_loop_pause;
using testing_support::page_wait;
using testing_support::spin_until;

// Records the page's errors and policy violations from its very start.
constexpr const char* kRecorder = R"JS(
window.__problems = [];
window.__violations = [];
addEventListener("error", (e) => window.__problems.push(String(e.message || (e.target && (e.target.src || e.target.href)))), true);
addEventListener("unhandledrejection", (e) => window.__problems.push(String(e.reason)));
addEventListener("securitypolicyviolation", (e) => window.__violations.push({ directive: e.violatedDirective, policy: e.originalPolicy }));
const consoleError = console.error;
console.error = (...args) => { window.__problems.push(args.map(String).join(" ")); consoleError(...args); };
)JS";

void load_with_recorder(WebKitWebView* view) {
  WebKitUserScript* recorder = webkit_user_script_new(kRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), recorder);
  webkit_user_script_unref(recorder);
  webkit_web_view_reload(view);
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
}

std::string invoke_body(const nlohmann::json& message) {
  return "const m = " + nlohmann::json(message.dump()).dump() + ";\n" + R"JS(
try {
  return { resolved: await window.webkit.messageHandlers.korvanta.postMessage(m) };
} catch (e) {
  return { rejected: e instanceof Error ? e.message : String(e) };
}
)JS";
}

// The default icon of the program's windows: the built-in 32 x 32 RGBA image, a 3 x 3 grid of
// opaque tiles (rounded at their corners) separated by transparent gaps.
void check_default_icon() {
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_EQ(g_list_length(icons), 1u);
  GdkPixbuf* icon = GDK_PIXBUF(icons->data);
  g_list_free(icons);
  ASSERT_EQ(gdk_pixbuf_get_width(icon), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(icon), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  ASSERT_EQ(gdk_pixbuf_get_rowstride(icon), 128);
  const guint8* pixels = gdk_pixbuf_read_pixels(icon);
  const WindowIcon built_in = build_app_context().icon;
  ASSERT_EQ(built_in.rgba.size(), 4096u);
  EXPECT_TRUE(std::equal(built_in.rgba.begin(), built_in.rgba.end(), pixels));
  auto alpha = [&](int x, int y) { return pixels[(y * 32 + x) * 4 + 3]; };
  const int tile_starts[] = {2, 12, 22};
  for (int ty : tile_starts) {
    for (int tx : tile_starts) {
      EXPECT_EQ(alpha(tx + 4, ty + 4), 0xFF) << tx << "," << ty;
      EXPECT_EQ(alpha(tx + 1, ty), 0xFF) << tx << "," << ty;
      EXPECT_LT(alpha(tx, ty), 0xFF) << "rounded corner " << tx << "," << ty;
    }
  }
  for (int across : {0, 1, 10, 11, 20, 21, 30, 31}) {
    for (int along = 0; along < 32; ++along) {
      EXPECT_EQ(alpha(across, along), 0) << "column " << across;
      EXPECT_EQ(alpha(along, across), 0) << "row " << across;
    }
  }
}

struct Recorded {
  std::vector<std::string> opened;
  std::vector<std::string> refused;
};

void check_shell(GtkShell& shell, Recorded& recorded) {
  // The settings window exists from the start, hidden, with its configured title.
  ASSERT_EQ(shell.is_visible("settings"), std::optional<bool>(false));
  WebKitWebView* view = shell.webview("settings");
  ASSERT_NE(view, nullptr);
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Korvanta Settings");
  check_default_icon();

  // Hidden from the start, it has loaded no page (no web process runs for it) until it is first
  // shown. Then the page loads from the app's scheme, with its script and style sheet, routes the
  // settings window to the settings page, and nothing complains.
  EXPECT_EQ(webkit_web_view_get_uri(view), nullptr);
  ASSERT_TRUE(shell.show("settings"));
  load_with_recorder(view);
  EXPECT_STREQ(webkit_web_view_get_uri(view), "korvanta://localhost/index.html");
  EXPECT_EQ(page_wait(view, "return document.querySelector('#root [data-page=settings]') !== null;"), true);
  EXPECT_EQ(page_eval(view, "return document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 0;"),
            true);
  EXPECT_EQ(page_eval(view, "return window.__KORVANTA__.label;"), "settings");
  EXPECT_EQ(page_eval(view, "return window.__problems;"), nlohmann::json::array());
  EXPECT_EQ(page_eval(view, "return window.__violations;"), nlohmann::json::array());

  // An inline script is blocked, and the violation names exactly the program's policy.
  EXPECT_EQ(page_eval(view, R"JS(
    window.__inlineRan = false;
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true;";
    document.head.appendChild(s);
    return window.__inlineRan;)JS"),
            false);
  nlohmann::json violations = page_wait(view, "return window.__violations.length ? window.__violations : null;");
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0]["policy"], build_app_context().content_security_policy);
  EXPECT_EQ(violations[0]["directive"].get<std::string>().rfind("script-src", 0), 0u);

  // Commands resolve with their JSON text and reject with their exact text.
  EXPECT_EQ(page_eval(view, invoke_body({{"cmd", "echo_args"}, {"args", {{"text", "a \"b\""}}}})),
            (nlohmann::json{{"resolved", R"({"text":"a \"b\""})"}}));
  EXPECT_EQ(page_eval(view, invoke_body({{"cmd", "failing_cmd"}})),
            (nlohmann::json{{"rejected", "No active layer \"quoted\" </script>"}}));
  EXPECT_EQ(page_eval(view, invoke_body({{"cmd", "no_such_command"}})),
            (nlohmann::json{{"rejected", "Command no_such_command not found"}}));

  // An event payload with quotes and </script> arrives as data, never as script.
  page_eval(view, "window.__got = []; window.__KORVANTA__.listen('korvanta_ui_sync', (p) => window.__got.push(p)); return true;");
  const nlohmann::json payload = {{"text", "\"'</script><script>window.__pwned = true;</script>"},
                                  {"more", "\"); window.__pwned = true; (\""}};
  shell.emit("korvanta_ui_sync", payload);
  EXPECT_EQ(page_wait(view, "return window.__got.length ? window.__got : null;"), nlohmann::json::array({payload}));
  EXPECT_EQ(page_eval(view, "return window.__pwned === undefined;"), true);

  // A link to the web with target _blank goes to the system's handler, not into the webview.
  page_eval(view, R"JS(
    const a = document.createElement("a");
    a.href = "https://example.com/docs";
    a.target = "_blank";
    a.textContent = "docs";
    document.body.appendChild(a);
    a.click();
    return true;)JS");
  EXPECT_TRUE(spin_until([&] { return !recorded.opened.empty(); }));
  EXPECT_EQ(recorded.opened, std::vector<std::string>{"https://example.com/docs"});

  // Navigating away from the app's scheme is refused; the page stays.
  page_eval(view, "location.href = 'http://127.0.0.1:8080/elsewhere'; return true;");
  ASSERT_TRUE(spin_until([&] { return !recorded.refused.empty(); }));
  EXPECT_EQ(recorded.refused[0], "http://127.0.0.1:8080/elsewhere");
  EXPECT_STREQ(webkit_web_view_get_uri(view), "korvanta://localhost/index.html");
  EXPECT_EQ(page_eval(view, "return window.__KORVANTA__.label;"), "settings");

  // A window with a label outside settings and overlay-* may not call anything.
  ASSERT_TRUE(shell.create_window({.label = "onboarding", .visible = false}));
  ASSERT_TRUE(shell.show("onboarding"));
  WebKitWebView* other = shell.webview("onboarding");
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(other); }));
  EXPECT_EQ(page_eval(other, invoke_body({{"cmd", "echo_args"}})),
            (nlohmann::json{{"rejected", "Command echo_args not allowed"}}));

  // Closing the settings window hides it and leaves the program running; closing another window
  // destroys it. Another thread sees both at once.
  const auto user_closes = [](GtkWidget* closed) {
    GdkEvent* close = gdk_event_new(GDK_DELETE);
    gboolean handled = FALSE;
    g_signal_emit_by_name(closed, "delete-event", close, &handled);
    gdk_event_free(close);
    return handled;
  };
  ASSERT_TRUE(shell.show("settings"));
  EXPECT_EQ(shell.is_visible("settings"), true);
  EXPECT_TRUE(user_closes(window));
  EXPECT_TRUE(user_closes(gtk_widget_get_toplevel(GTK_WIDGET(other))));
  EXPECT_EQ(shell.is_visible("settings"), false);
  EXPECT_NE(shell.webview("settings"), nullptr);
  std::optional<bool> seen_elsewhere;
  std::vector<std::string> labels_elsewhere;
  std::thread([&] {
    seen_elsewhere = shell.is_visible("settings");
    labels_elsewhere = shell.window_labels();
  }).join();
  EXPECT_EQ(seen_elsewhere, false);
  EXPECT_EQ(labels_elsewhere, std::vector<std::string>{"settings"});
  EXPECT_TRUE(spin_until([&] { return shell.webview("onboarding") == nullptr; }));
}

// The settings page hears of its own window's theme, from GTK's settings, and of its focus.
void check_theme_and_focus(GtkShell& shell) {
  WebKitWebView* view = shell.webview("settings");
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", FALSE, nullptr);
  EXPECT_EQ(page_wait(view, "return document.documentElement.dataset.theme === 'light';"), true);
  page_eval(view, R"JS(
    window.__heard = [];
    for (const name of ["shell:theme-changed", "shell:focus-changed"]) {
      window.__KORVANTA__.listen(name, (p) => window.__heard.push([name, p]));
    }
    return true;)JS");

  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_EQ(page_wait(view, "return window.__heard.length ? window.__heard : null;"),
            nlohmann::json::parse(R"([["shell:theme-changed", "dark"]])"));
  EXPECT_EQ(page_wait(view, "return document.documentElement.dataset.theme === 'dark';"), true);
  EXPECT_EQ(page_eval(view, invoke_body({{"cmd", "shell:theme"}})), (nlohmann::json{{"resolved", "\"dark\""}}));
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  EXPECT_EQ(page_wait(view, "return document.documentElement.dataset.theme === 'light';"), true);

  page_eval(view, "window.__heard = []; return true;");
  ASSERT_TRUE(shell.show("settings"));  // closed above; focusing does not show it
  ASSERT_TRUE(shell.focus("settings"));
  EXPECT_EQ(page_wait(view, "return window.__heard.length ? window.__heard[0] : null;"),
            nlohmann::json::parse(R"(["shell:focus-changed", true])"));
  ASSERT_TRUE(shell.hide("settings"));
  EXPECT_EQ(page_wait(view, "return window.__heard.length > 1 ? window.__heard[1] : null;"),
            nlohmann::json::parse(R"(["shell:focus-changed", false])"));
}

TEST(GtkShell, ServesThePageAnswersCommandsAndKeepsPagesOnTheAppScheme) {
  Recorded recorded;
  GtkShellOptions options;
  options.context = build_app_context();
  options.assets = embedded_page();
  options.commands = [](const Caller&, const std::string& name,
                        const nlohmann::json& args) -> std::optional<Result<std::string>> {
    if (name == "echo_args") return args.dump();
    if (name == "failing_cmd") return Result<std::string>(fail("No active layer \"quoted\" </script>"));
    return std::nullopt;
  };
  options.opener = [&](const std::string& url) -> Status {
    recorded.opened.push_back(url);
    return {};
  };
  options.refused_navigation = [&](const std::string&, const std::string& url) { recorded.refused.push_back(url); };
  posix::SystemClock clock;
  auto shell = GtkShell::create(clock, std::move(options));
  ASSERT_TRUE(shell) << shell.error();
  bool set_up = false;
  int code = (*shell)->run([&](Shell& s) {
    set_up = true;
    check_shell(**shell, recorded);
    check_theme_and_focus(**shell);
    s.exit(7);
  });
  EXPECT_TRUE(set_up);
  EXPECT_EQ(code, 7);
}

// Saves what the webview shows, as WebKit draws it, to a PNG file; false when either step fails.
bool save_view_png(WebKitWebView* view, const std::string& path) {
  struct Outcome {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } outcome;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        out->done = true;
      },
      &outcome);
  if (!spin_until([&] { return outcome.done; }) || !outcome.surface) return false;
  const bool written = cairo_surface_write_to_png(outcome.surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(outcome.surface);
  return written;
}

// Fixed answers for the commands the settings page calls when it starts: two presets and a tool
// list that ends with a name the parity table does not know.
std::optional<Result<std::string>> settings_fixture(const Caller&, const std::string& name, const nlohmann::json&) {
  if (name == "ws_list_presets") {
    return nlohmann::json{{"presets",
                           {{{"id", "p1"}, {"name", "Coding"}, {"created_at", 1765000000}},
                            {{"id", "p2"}, {"name", "Review & <b>mail</b>"}, {"created_at", 1765100000}}}}}
        .dump();
  }
  if (name == "ws_parity_tools") {
    return nlohmann::json{"get_workspace_state", "focus_app", "switch_layer", "save_preset", "brand_new_tool"}.dump();
  }
  return std::nullopt;
}

// Each tab, and a page expression that holds once its content is in the document.
struct TabShot {
  const char* tab;
  const char* drawn;
};

constexpr TabShot kTabShots[] = {
    {"edit", "document.querySelector('[data-tab-panel=edit] .settings-card') !== null"},
    {"presets", "document.querySelectorAll('[data-tab-panel=presets] [data-preset]').length === 2"},
    {"permissions", "document.querySelectorAll('[data-tab-panel=permissions] .settings-bullets li').length === 2"},
    {"shortcuts", "document.querySelectorAll('[data-tab-panel=shortcuts] .settings-parity-row').length === 5"},
};

// Shows the settings window, selects each tab by clicking its segment, waits until the tab's
// content is in the document and a frame has been drawn since, and saves the window's page.
void shoot_settings_tabs(GtkShell& shell) {
  WebKitWebView* view = shell.webview("settings");
  ASSERT_NE(view, nullptr);
  load_with_recorder(view);
  ASSERT_TRUE(shell.show("settings"));
  ASSERT_EQ(page_wait(view, "return document.querySelector('[data-page=settings]') !== null;"), true);
  g_mkdir_with_parents(KORVANTA_ARTEFACT_DIR, 0755);
  for (const TabShot& shot : kTabShots) {
    SCOPED_TRACE(shot.tab);
    page_eval(view, std::string("document.querySelector('[data-tab=") + shot.tab + "]').click(); return true;");
    EXPECT_EQ(page_wait(view, std::string("return (document.querySelector('[data-tab=") + shot.tab +
                                  "]').getAttribute('aria-pressed') === 'true' && " + shot.drawn + ") || null;"),
              true);
    // Two animation frames: the second starts only after the first, with the new tab, was painted.
    page_eval(view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    const std::string path = std::string(KORVANTA_ARTEFACT_DIR) + "/settings-" + shot.tab + ".png";
    EXPECT_TRUE(save_view_png(view, path)) << path;
  }
  EXPECT_EQ(page_eval(view, "return window.__problems;"), nlohmann::json::array());
}

TEST(GtkShell, SettingsTabsScreenshots) {
  GtkShellOptions options;
  options.context = build_app_context();
  options.assets = embedded_page();
  options.commands = settings_fixture;
  posix::SystemClock clock;
  auto shell = GtkShell::create(clock, std::move(options));
  ASSERT_TRUE(shell) << shell.error();
  int code = (*shell)->run([&](Shell& s) {
    shoot_settings_tabs(**shell);
    s.exit(0);
  });
  EXPECT_EQ(code, 0);
}

// The colours one point of the screen showed, as the X server composes it, read over a connection
// of the watcher's own on a thread of its own (the shell's main loop never waits for it).
class PointWatch {
 public:
  PointWatch(int x, int y) : x_(x), y_(y), display_(XOpenDisplay(nullptr)) {
    if (display_) thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
  }
  ~PointWatch() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    if (display_) XCloseDisplay(display_);
  }
  bool opened() const { return display_ != nullptr; }
  // Each colour seen, in order, once per run of looks that saw it.
  std::vector<unsigned long> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool saw(unsigned long colour) {
    const std::vector<unsigned long> colours = seen();
    return std::ranges::find(colours, colour) != colours.end();
  }

 private:
  void watch(std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_, y_, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long colour = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        std::lock_guard lock(mutex_);
        if (seen_.empty() || seen_.back() != colour) {
          seen_.push_back(colour);
          // A wait on the main loop for what is seen here wakes for it, not for the loop's next event.
          g_main_context_wakeup(nullptr);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int x_, y_;
  Display* display_;
  std::mutex mutex_;
  std::vector<unsigned long> seen_;
  std::jthread thread_;
};

// Paints the whole page one colour, the view it names, and returns once a frame with it was drawn.
void paint_page(WebKitWebView* view, const char* colour) {
  page_eval(view, std::string("document.documentElement.style.background = '") + colour +
                      "'; document.body.style.background = '" + colour + "';" +
                      " document.documentElement.dataset.view = '" + colour + "';" +
                      " await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
}

// Runs `check` in a shell that has one window kept ready while hidden (as the overlay's are),
// labelled "ready", hidden, with its page loaded; the shell ends after it. Its pages live by
// `page_life`.
void with_window_kept_ready(const std::function<void(GtkShell&, WebKitWebView*)>& check,
                            PageLifePolicy page_life = {}) {
  GtkShellOptions options;
  options.context = build_app_context();
  options.assets = embedded_page();
  options.page_life = page_life;
  options.commands = [](const Caller&, const std::string&, const nlohmann::json&) -> std::optional<Result<std::string>> {
    return std::nullopt;
  };
  posix::SystemClock clock;
  auto shell = GtkShell::create(clock, std::move(options));
  ASSERT_TRUE(shell) << shell.error();
  int code = (*shell)->run([&](Shell& s) {
    GtkShell& gtk = **shell;
    const Status created = gtk.create_window({.label = "ready",
                                              .width = 400,
                                              .height = 300,
                                              .x = 200,
                                              .y = 150,
                                              .visible = false,
                                              .decorations = false,
                                              .transparent = true,
                                              .focused = false,
                                              .always_on_top = true,
                                              .unmanaged = true});
    WebKitWebView* view = gtk.webview("ready");
    EXPECT_TRUE(created) << created.error();
    if (created) {
      const bool loaded = spin_until([&] { return !webkit_web_view_is_loading(view); });
      EXPECT_TRUE(loaded) << "the page never loaded";
      if (loaded) check(gtk, view);
    }
    s.exit(0);
  });
  EXPECT_EQ(code, 0);
}

// An unmanaged window (as the overlay's are) goes on drawing its page while hidden: shown again, it
// shows what the page drew last, never (not even for a frame) what it showed when it was hidden.
// The page draws a change while hidden, a while before the show; then another, which reaches the
// window only after the show (as a frame does when the program is slow to draw it, though the page
// has already drawn it).
TEST(GtkShell, AWindowKeptReadyShowsItsPageAsItIsNowNeverAsItWasHidden) {
  with_window_kept_ready([](GtkShell& gtk, WebKitWebView* view) {
    PointWatch point(400, 300);
    ASSERT_TRUE(point.opened());
    GdkWindow* surface = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));

    paint_page(view, "#ff00ff");
    ASSERT_TRUE(gtk.show("ready"));
    ASSERT_TRUE(spin_until([&] { return point.saw(0xFF00FF); }, 30)) << "the window never showed its page";
    struct Step {
      const char* colour;
      unsigned long shown, before;
      bool drawn_after_the_show;
    };
    for (const Step step : {Step{"#00ff00", 0x00FF00, 0xFF00FF, false}, Step{"#0000ff", 0x0000FF, 0x00FF00, true}}) {
      SCOPED_TRACE(step.colour);
      ASSERT_TRUE(gtk.hide("ready"));
      ASSERT_TRUE(spin_until([&] { return point.seen().back() != step.before; }, 30)) << "never left the screen";
      EXPECT_EQ(gtk.is_visible("ready"), false);
      if (step.drawn_after_the_show) gdk_window_freeze_updates(surface);
      paint_page(view, step.colour);
      if (!step.drawn_after_the_show) main_loop_pause(300);
      const std::size_t before_show = point.seen().size();
      ASSERT_TRUE(gtk.show("ready"));
      if (step.drawn_after_the_show) {
        main_loop_pause(300);
        gdk_window_thaw_updates(surface);
      }
      ASSERT_TRUE(spin_until([&] { return point.seen().back() == step.shown; }, 30))
          << "never showed its page: " << testing::PrintToString(point.seen());
      main_loop_pause(300);
      const std::vector<unsigned long> seen = point.seen();
      EXPECT_EQ(seen.back(), step.shown);
      EXPECT_EQ(std::find(seen.begin() + static_cast<std::ptrdiff_t>(before_show), seen.end(), step.before), seen.end())
          << "the page as it was when hidden was shown again: " << testing::PrintToString(seen);
    }
  });
}

// An unmanaged window is see-through where its page is (as the overlay's scrim is): each frame of
// the page is laid over what lies beneath the window once, never over the frame before it nor over
// nothing first. The page draws a half-transparent black over the grey desktop again and again, all
// of it each time.
TEST(GtkShell, AWindowKeptReadyLaysEachFrameOfItsPageOverTheDesktopOnce) {
  with_window_kept_ready([](GtkShell& gtk, WebKitWebView* view) {
    PointWatch point(400, 300);
    ASSERT_TRUE(point.opened());
    ASSERT_TRUE(spin_until([&] { return !point.seen().empty(); }, 30));
    const unsigned long desktop = point.seen().back();
    const auto grey = [](unsigned long colour) { return colour & 0xFF; };
    ASSERT_TRUE(grey(desktop) == ((desktop >> 8) & 0xFF) && grey(desktop) > 64) << std::hex << desktop;
    // The page's root alone is painted: the body over it stays see-through.
    const auto paint_root = [&](const char* colour) {
      page_eval(view, std::string("document.body.style.background = 'transparent';") +
                          " document.documentElement.style.background = '" + colour + "';" +
                          " await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    };
    paint_root("rgba(0, 0, 0, 0.5)");
    ASSERT_TRUE(gtk.show("ready"));
    const unsigned long once = grey(desktop) / 2;
    ASSERT_TRUE(spin_until([&] { return point.seen().back() != desktop; }, 30)) << "the window never showed its page";
    for (int frame = 0; frame < 12; ++frame) paint_root(frame % 2 ? "rgba(0, 0, 0, 0.5)" : "rgba(0, 0, 0, 0.502)");
    main_loop_pause(200);
    // From its first frame on the screen, the window never shows the desktop bare again either (a
    // frame cleared before it is drawn).
    const std::vector<unsigned long> seen = point.seen();
    for (auto colour = std::find_if(seen.begin(), seen.end(), [&](unsigned long c) { return c != desktop; });
         colour != seen.end(); ++colour) {
      EXPECT_LE(std::max(grey(*colour), once) - std::min(grey(*colour), once), 1u)
          << "not laid over the desktop once: " << std::hex << *colour << " (once is " << once << ")";
    }
  });
}

// A window kept ready shows its page's frame and nothing of GTK's own, so giving up the keyboard
// focus as it is hidden changes nothing it shows. It must not be drawn again for it: a display-size
// draw on the main thread then, and anything posted in the meantime (the next Cmd+Tab, typed right
// after Escape) waits behind it. The page still hears the focus change.
TEST(GtkShell, AWindowKeptReadyGivesUpTheFocusWithoutBeingDrawnAgain) {
  with_window_kept_ready([](GtkShell& gtk, WebKitWebView* view) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    page_eval(view, R"JS(
      window.__heard = [];
      window.__KORVANTA__.listen("shell:focus-changed", (focused) => window.__heard.push(focused));
      return true;)JS");
    PointWatch point(400, 300);
    ASSERT_TRUE(point.opened());
    paint_page(view, "#ff00ff");
    ASSERT_TRUE(gtk.show("ready"));
    ASSERT_TRUE(gtk.focus("ready"));
    EXPECT_EQ(page_wait(view, "return window.__heard.length ? window.__heard : null;"), nlohmann::json::parse("[true]"));
    // The page's frame is on the screen: the window has drawn what the show brought.
    ASSERT_TRUE(spin_until([&] { return point.saw(0xFF00FF); }, 30)) << "the window never showed its page";

    int draws = 0;
    const gulong counter = g_signal_connect_swapped(window, "draw", G_CALLBACK(+[](int* count) {
                                                      ++*count;
                                                      return FALSE;
                                                    }),
                                                    &draws);
    ASSERT_TRUE(gtk.hide("ready"));
    EXPECT_EQ(page_wait(view, "return window.__heard.length > 1 ? window.__heard : null;"),
              nlohmann::json::parse("[true, false]"));
    EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(window)));
    main_loop_pause(300);
    EXPECT_EQ(draws, 0) << "drawn again for giving up the focus";
    g_signal_handler_disconnect(window, counter);
  });
}

// Ends the web process of the view's page, as a crash would, once the view has heard of it.
void end_web_process(WebKitWebView* view) {
  bool ended = false;
  const gulong handler = g_signal_connect_swapped(view, "web-process-terminated", G_CALLBACK(+[](bool* flag) { *flag = true; }),
                                                  &ended);
  webkit_web_view_terminate_web_process(view);
  EXPECT_TRUE(spin_until([&] { return ended; }, 20)) << "the web process never ended";
  g_signal_handler_disconnect(view, handler);
}

// The page is loaded afresh: a page that was marked with window.__gone is not it.
bool loaded_afresh(WebKitWebView* view) {
  return spin_until([&] {
    return !webkit_web_view_is_loading(view) &&
           testing_support::run_in_page(view, "return window.__KORVANTA__ !== undefined && window.__gone === undefined;")
                   .json == "true";
  });
}

// A key typed on the keyboard, through the server's test input, on a connection of its own.
void type_key(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
}

// Where the X server has the window's top-level window now, in pixels; none while it is not
// viewable.
struct Frame {
  int x, y, width, height;
  friend bool operator==(const Frame&, const Frame&) = default;
};
std::optional<Frame> frame_of(WebKitWebView* view) {
  GdkWindow* surface = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  if (surface == nullptr || !gdk_window_is_viewable(surface)) return std::nullopt;
  Display* display = GDK_WINDOW_XDISPLAY(surface);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, GDK_WINDOW_XID(surface), &attributes)) return std::nullopt;
  Frame frame{0, 0, attributes.width, attributes.height};
  Window child = 0;
  XTranslateCoordinates(display, GDK_WINDOW_XID(surface), DefaultRootWindow(display), 0, 0, &frame.x, &frame.y, &child);
  return frame;
}
std::string text(const std::optional<Frame>& frame) {
  if (!frame) return "not viewable";
  return std::to_string(frame->x) + "," + std::to_string(frame->y) + " " + std::to_string(frame->width) + "x" +
         std::to_string(frame->height);
}

// A page whose web process ends is loaded again, and the program is told it starts afresh. Nothing
// waits on the page that went: a window on its way back onto the screen for a frame that page was
// to draw comes back at once, and the reloaded page's first frames are not taken for the newer ones
// of the page before it.
TEST(GtkShell, APageWhoseWebProcessEndsIsLoadedAgainAndNothingWaitsOnIt) {
  with_window_kept_ready([](GtkShell& gtk, WebKitWebView* view) {
    testing_support::LogCapture log;
    std::vector<std::string> started;
    gtk.on_page_started([&](const std::string& label) { started.push_back(label); });
    PointWatch point(400, 300);
    ASSERT_TRUE(point.opened());
    GdkWindow* surface = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    const auto reloaded = [&] { return loaded_afresh(view); };

    // Ended while hidden: the next show shows the page loaded again.
    for (int view_name = 0; view_name < 5; ++view_name) paint_page(view, view_name % 2 ? "#00ff00" : "#00fe00");
    page_eval(view, "window.__gone = true; return true;");
    webkit_web_view_terminate_web_process(view);
    ASSERT_TRUE(reloaded()) << "the page was not loaded again";
    EXPECT_EQ(std::ranges::count(started, "ready"), 1);
    paint_page(view, "#ff00ff");
    ASSERT_TRUE(gtk.show("ready"));
    ASSERT_TRUE(spin_until([&] { return point.saw(0xFF00FF); }, 30)) << "the window never showed its page";

    // Ended while the window waits for a frame that never reaches it: it comes back at once, not at
    // the wait's deadline.
    ASSERT_TRUE(gtk.hide("ready"));
    gdk_window_freeze_updates(surface);
    paint_page(view, "#0000ff");
    page_eval(view, "window.__gone = true; return true;");
    ASSERT_TRUE(gtk.show("ready"));
    main_loop_pause(100);
    EXPECT_EQ(gtk.is_visible("ready"), true);
    webkit_web_view_terminate_web_process(view);
    gdk_window_thaw_updates(surface);
    ASSERT_TRUE(reloaded()) << "the page was not loaded again";
    EXPECT_EQ(std::ranges::count(started, "ready"), 2);
    // Back on the screen where it was asked to be: had it waited for the deadline, the log would say
    // so by now.
    ASSERT_TRUE(spin_until([&] { return frame_of(view) == Frame{200, 150, 400, 300}; }, 20))
        << "the window never came back: " << text(frame_of(view));
    const std::string said = log.take();
    EXPECT_NE(said.find("warning korvanta_lib::shell: A window's page ended; loading it again label=ready"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("shown before it drew"), std::string::npos) << "the window waited for the page that went: " << said;
  });
}

// The page notes every key it hears (window.__keys) and every change of its window's keyboard focus
// (window.__heard) from now on.
void note_keys_and_focus(WebKitWebView* view) {
  page_eval(view, R"JS(
    window.__keys = [];
    addEventListener("keydown", (e) => window.__keys.push(e.key), true);
    window.__heard = [];
    window.__KORVANTA__.listen("shell:focus-changed", (focused) => window.__heard.push(focused));
    return true;)JS");
}

// A window kept ready lies on exactly the pixels asked for (the desktop's points), at any window
// scale GTK draws at (GDK_SCALE): parked off the screen from the start, above and left of its
// top-left corner; shown where it was asked to be, odd places and sizes too; hidden, off it again.
TEST(GtkShell, AWindowKeptReadyLiesOnThePixelsAskedForAndParksOffTheScreenAtAnyScale) {
  with_window_kept_ready([](GtkShell& gtk, WebKitWebView* view) {
    SCOPED_TRACE("window scale " + std::to_string(gtk_widget_get_scale_factor(gtk_widget_get_toplevel(GTK_WIDGET(view)))));
    const auto parked = [&] {
      const std::optional<Frame> frame = frame_of(view);
      return frame && frame->x + frame->width <= 0 && frame->y + frame->height <= 0;
    };
    EXPECT_TRUE(spin_until(parked, 20)) << "hidden from the start, it lies at " << text(frame_of(view));
    for (const Frame asked : {Frame{200, 150, 400, 300}, Frame{201, 25, 641, 479}}) {
      SCOPED_TRACE(text(asked));
      ASSERT_TRUE(gtk.set_position("ready", asked.x, asked.y));
      ASSERT_TRUE(gtk.set_size("ready", asked.width, asked.height));
      ASSERT_TRUE(gtk.show("ready"));
      EXPECT_TRUE(spin_until([&] { return frame_of(view) == asked; }, 20)) << "shown, it lies at " << text(frame_of(view));
      ASSERT_TRUE(gtk.hide("ready"));
      EXPECT_TRUE(spin_until(parked, 20)) << "hidden, it lies at " << text(frame_of(view));
    }
  });
}

// While another client holds the keyboard (an open menu), a window that wants it cannot have it:
// it takes it as soon as that client lets go, and says once in the log that it waits. Hidden, it
// gives the keyboard back.
TEST(GtkShell, AWindowTakesTheKeyboardAsSoonAsAnotherClientLetsGoOfIt) {
  with_window_kept_ready([](GtkShell& gtk, WebKitWebView* view) {
    testing_support::LogCapture log;
    note_keys_and_focus(view);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(other, False);

    ASSERT_TRUE(gtk.show("ready"));
    ASSERT_TRUE(gtk.focus("ready"));
    main_loop_pause(300);
    EXPECT_EQ(page_eval(view, "return window.__heard;"), nlohmann::json::array()) << "took a keyboard another client holds";
    XUngrabKeyboard(other, CurrentTime);
    XSync(other, False);
    EXPECT_EQ(page_wait(view, "return window.__heard.length ? window.__heard : null;"), nlohmann::json::parse("[true]"));
    const KeyCode x = XKeysymToKeycode(other, XK_x);
    XTestFakeKeyEvent(other, x, True, CurrentTime);
    XTestFakeKeyEvent(other, x, False, CurrentTime);
    XSync(other, False);
    EXPECT_EQ(page_wait(view, "return window.__keys.includes('x') || null;"), true) << "the key never reached the page";
    const std::string said = log.take();
    const std::string waiting =
        "warning korvanta_lib::shell: Window could not take the keyboard; trying again until it can label=ready "
        "error=\"another application holds the keyboard\"\n";
    const std::size_t first = said.find(waiting);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(waiting, first + 1), std::string::npos) << "said more than once: " << said;

    ASSERT_TRUE(gtk.hide("ready"));
    EXPECT_EQ(page_wait(view, "return window.__heard.length > 1 ? window.__heard : null;"),
              nlohmann::json::parse("[true, false]"));
    EXPECT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess)
        << "the window still holds the keyboard once hidden";
    XUngrabKeyboard(other, CurrentTime);
    XCloseDisplay(other);
  });
}

// A window kept ready takes the keyboard while it is still off the screen (an opening has the keys
// before its windows come out): no key typed then reaches another application. The program hears
// each such key first, as the user sees nothing of the page yet: a key it takes (Escape here) never
// reaches the page, any other goes on to it. Hidden again, the window gives the keyboard back.
TEST(GtkShell, AWindowOffTheScreenTakesTheKeyboardAndTheProgramHearsItsKeysFirst) {
  with_window_kept_ready([](GtkShell& gtk, WebKitWebView* view) {
    std::vector<std::string> unseen;
    gtk.on_unseen_key([&](const std::string& label, const std::string& key) {
      unseen.push_back(label + " " + key);
      return key == "Escape";
    });
    note_keys_and_focus(view);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto type = [&](KeySym key) {
      const KeyCode code = XKeysymToKeycode(other, key);
      XTestFakeKeyEvent(other, code, True, CurrentTime);
      XTestFakeKeyEvent(other, code, False, CurrentTime);
      XSync(other, False);
    };

    ASSERT_TRUE(gtk.focus("ready")) << "a window kept ready takes the keyboard hidden";
    EXPECT_EQ(gtk.is_visible("ready"), false) << "taking the keyboard is not showing";
    EXPECT_EQ(page_wait(view, "return window.__heard.length ? window.__heard : null;"), nlohmann::json::parse("[true]"));
    EXPECT_NE(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess)
        << "another client could take the keyboard";
    type(XK_Escape);
    type(XK_1);
    EXPECT_EQ(page_wait(view, "return window.__keys.length ? window.__keys : null;"), nlohmann::json::parse(R"(["1"])"))
        << "the page heard a key the program took, or never heard the other";
    EXPECT_EQ(unseen, (std::vector<std::string>{"ready Escape", "ready 1"}));

    // On the screen, the page hears its keys first.
    ASSERT_TRUE(gtk.show("ready"));
    ASSERT_TRUE(spin_until([&] { return frame_of(view) && frame_of(view)->x >= 0; }, 20))
        << "the window never came on the screen: " << text(frame_of(view));
    type(XK_2);
    EXPECT_EQ(page_wait(view, "return window.__keys.length > 1 ? window.__keys : null;"), nlohmann::json::parse(R"(["1", "2"])"));

    ASSERT_TRUE(gtk.hide("ready"));
    EXPECT_EQ(page_wait(view, "return window.__heard.length > 1 ? window.__heard : null;"), nlohmann::json::parse("[true, false]"));
    EXPECT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess)
        << "the window still holds the keyboard once hidden";
    XUngrabKeyboard(other, CurrentTime);
    XCloseDisplay(other);
  });
}

// The application that had the desktop's focus when the window took the keyboard has it back when
// the window gives the keyboard back, also when something moved the focus meanwhile (a window
// manager takes a click through the window for a click on the desktop and focuses a window of its
// own): unless the user moved it to a window of this program's that a window manager manages, or
// the application's window has gone.
TEST(GtkShell, TheFocusGoesBackToTheApplicationThatHadItWhenTheKeyboardIsGivenBack) {
  with_window_kept_ready([](GtkShell& gtk, WebKitWebView* view) {
    page_eval(view, R"JS(
      window.__heard = [];
      window.__KORVANTA__.listen("shell:focus-changed", (focused) => window.__heard.push(focused));
      return true;)JS");
    ASSERT_TRUE(gtk.create_window({.label = "managed", .width = 200, .height = 100, .x = 900, .y = 100}));
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto viewable_window = [&](int x) {
      const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), x, 500, 100, 100, 0, 0, 0xFFFFFF);
      XMapWindow(other, window);
      XSync(other, False);
      return window;
    };
    const auto focused = [&] {
      Window window = 0;
      int revert_to = 0;
      XGetInputFocus(other, &window, &revert_to);
      return window;
    };
    Window application = viewable_window(100);
    const Window elsewhere = viewable_window(300);
    // The focus is on `window` or on a window inside it (GDK focuses one of its own inside a
    // top-level window that a window manager gives the focus).
    const auto focus_within = [&](Window window) {
      for (Window at = focused(); at != None && at != PointerRoot && at != DefaultRootWindow(other);) {
        if (at == window) return true;
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(other, at, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        at = parent;
      }
      return false;
    };
    const auto managed = [&] {
      GdkWindow* surface = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(gtk.webview("managed"))));
      return surface ? GDK_WINDOW_XID(surface) : None;
    };

    struct Case {
      const char* name;
      std::function<void()> meanwhile;
      std::function<Window()> after;
    };
    const auto is = [](Window window) { return [window] { return window; }; };
    const Case cases[] = {
        {"nothing moved it", [] {}, is(application)},
        {"moved to a window of another client", [&] { XSetInputFocus(other, elsewhere, RevertToParent, CurrentTime); },
         is(application)},
        {"moved to nothing", [&] { XSetInputFocus(other, None, RevertToNone, CurrentTime); }, is(application)},
        {"moved to a managed window of the program's",
         [&] {
           ASSERT_TRUE(gtk.show("managed"));
           ASSERT_TRUE(gtk.focus("managed"));
           ASSERT_TRUE(spin_until([&] { return focus_within(managed()); }));
         },
         managed},
        {"the application gone meanwhile",
         [&] {
           XSetInputFocus(other, elsewhere, RevertToParent, CurrentTime);
           XUnmapWindow(other, application);
         },
         is(elsewhere)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(gtk.hide("managed"));
      XMapWindow(other, application);
      XSync(other, False);
      ASSERT_TRUE(spin_until([&] {
        XSetInputFocus(other, application, RevertToParent, CurrentTime);
        XSync(other, False);
        return focused() == application;
      }));
      page_eval(view, "window.__heard = []; return true;");
      ASSERT_TRUE(gtk.show("ready"));
      ASSERT_TRUE(gtk.focus("ready"));
      ASSERT_EQ(page_wait(view, "return window.__heard.length ? window.__heard : null;"), nlohmann::json::parse("[true]"));
      c.meanwhile();
      XSync(other, False);
      ASSERT_TRUE(gtk.hide("ready"));
      ASSERT_EQ(page_wait(view, "return window.__heard.length > 1 ? window.__heard : null;"),
                nlohmann::json::parse("[true, false]"));
      EXPECT_TRUE(spin_until([&] { return focus_within(c.after()); }, 10)) << std::hex << focused();
      main_loop_pause(100);
      EXPECT_TRUE(focus_within(c.after())) << "the focus did not stay: " << std::hex << focused();
    }
    XCloseDisplay(other);
  });
}

// What the shell tells the program of its windows' pages: each page started, each page gone, each
// key no page heard ("label key").
struct Told {
  explicit Told(Shell& shell) {
    shell.on_page_started([this](const std::string&) { ++started; });
    shell.on_page_gone([this](const std::string& label) { gone.push_back(label); });
    shell.on_unseen_key([this](const std::string& label, const std::string& key) {
      unheard.push_back(label + " " + key);
      return false;
    });
  }
  int started = 0;
  std::vector<std::string> gone;
  std::vector<std::string> unheard;
};

// A page that keeps ending is loaded again at once the first time, after a delay the next (the log
// says which), and given up past the reloads allowed, with one error line: then it is loaded again
// only when its window is shown.
TEST(GtkShell, APageThatKeepsEndingIsLoadedAgainLaterAndLaterThenGivenUpUntilItsWindowIsShown) {
  with_window_kept_ready(
      [](GtkShell& gtk, WebKitWebView* view) {
        testing_support::LogCapture log;
        Told told(gtk);
        int& started = told.started;
        struct End {
          const char* name;
          const char* said;
          bool reloaded;
        };
        const End ends[] = {
            {"the first end", "warning korvanta_lib::shell: A window's page ended; loading it again label=ready", true},
            {"the second in a row",
             "warning korvanta_lib::shell: A window's page ended again; loading it again after a delay label=ready "
             "reason=\"ended by the program\" delay_ms=300",
             true},
            {"past the reloads allowed",
             "error korvanta_lib::shell: A window's page keeps ending; it is loaded again only when the window is "
             "shown label=ready ends=3",
             false},
        };
        for (const End& end : ends) {
          SCOPED_TRACE(end.name);
          const int before = started;
          page_eval(view, "window.__gone = true; return true;");
          ASSERT_NO_FATAL_FAILURE(end_web_process(view));
          if (end.reloaded) {
            ASSERT_TRUE(loaded_afresh(view)) << "the page was not loaded again";
            EXPECT_EQ(started, before + 1);
          } else {
            // Longer than the next reload in the row would have waited.
            main_loop_pause(1500);
            EXPECT_EQ(started, before) << "a page given up was loaded again";
          }
          const std::string said = log.take();
          EXPECT_NE(said.find(end.said), std::string::npos) << said;
        }
        EXPECT_EQ(told.gone, std::vector<std::string>(3, "ready"));
        // Shown, the window asks for its page once more.
        ASSERT_TRUE(gtk.show("ready"));
        ASSERT_TRUE(loaded_afresh(view)) << "the page given up was not loaded at the show";
        EXPECT_EQ(started, 3);
        const std::string said = log.take();
        const std::string given_up = "error korvanta_lib::shell: A window's page keeps ending";
        EXPECT_EQ(said.find(given_up, said.find(given_up) + 1), std::string::npos) << "given up twice: " << said;
      },
      {.first_delay = std::chrono::milliseconds(300), .reloads = 2, .lived = std::chrono::milliseconds(60000)});
}

// A page that does not answer (its web process stopped) holds nothing: once WebKit says so, the
// window's keys go to the program, with a warning naming the window; still not answering a while
// later, its web process is ended and the page loaded again, and the keys are the page's again.
TEST(GtkShell, APageThatDoesNotAnswerLosesItsKeysThenItsWebProcessAndIsLoadedAgain) {
  with_window_kept_ready(
      [](GtkShell& gtk, WebKitWebView* view) {
        testing_support::LogCapture log;
        Told told(gtk);
        const int& started = told.started;
        const std::vector<std::string>& gone = told.gone;
        const std::vector<std::string>& unheard = told.unheard;
        const char* const kRecordKeys =
            "window.__keys = []; addEventListener('keydown', (e) => window.__keys.push(e.key), true); return true;";
        page_eval(view, kRecordKeys);
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(gtk.show("ready"));
        ASSERT_TRUE(gtk.focus("ready"));
        // On the screen (a key typed before is the program's first).
        ASSERT_TRUE(spin_until([&] { return frame_of(view) && frame_of(view)->x >= 0; }, 20)) << text(frame_of(view));
        type_key(other, XK_a);
        ASSERT_EQ(page_wait(view, "return window.__keys.includes('a') || null;"), true) << "the page never had the keys";

        testing_support::StoppedProcesses stopped(testing_support::web_processes());
        ASSERT_FALSE(stopped.pids().empty()) << "no web process found below the test";
        ASSERT_TRUE(spin_until([&] { return stopped.stopped(); }, 20)) << "the web process never stopped";
        // Keys the page cannot take, typed as a user goes on typing into it: WebKit waits for the
        // page's answer to one, and says it has none. (On a busy machine WebKit's watch of the
        // answers may not start with the first key.)
        for (int second = 0; second < 30 && gone.empty(); ++second) {
          type_key(other, XK_x);
          spin_until([&] { return !gone.empty(); }, 1);
        }
        ASSERT_FALSE(gone.empty()) << "the page never counted as gone";
        EXPECT_EQ(gone, std::vector<std::string>{"ready"});
        // A key typed as the page went counts for nobody; from now on every key is the program's.
        const std::size_t unheard_before = unheard.size();
        type_key(other, XK_Escape);
        EXPECT_TRUE(spin_until([&] { return unheard.size() > unheard_before; }, 20)) << "the Escape reached nobody";
        EXPECT_EQ(unheard.back(), "ready Escape");

        ASSERT_TRUE(spin_until([&] { return started == 1; }, 30)) << "the page that does not answer was not loaded again";
        ASSERT_TRUE(loaded_afresh(view));
        stopped.resume();
        page_eval(view, kRecordKeys);
        type_key(other, XK_y);
        EXPECT_EQ(page_wait(view, "return window.__keys.includes('y') || null;"), true) << "the keys are not the page's again";
        EXPECT_EQ(unheard.back(), "ready Escape") << "the page's keys went to the program";
        const std::string said = log.take();
        for (const char* line :
             {"warning korvanta_lib::shell: A window's page does not answer; its keys go to the program label=ready\n",
              "warning korvanta_lib::shell: A window's page has not answered for a while; ending its web process "
              "label=ready\n",
              "warning korvanta_lib::shell: A window's page ended; loading it again label=ready reason=\"ended by the "
              "program\"\n"}) {
          EXPECT_NE(said.find(line), std::string::npos) << line << " not in:\n" << said;
        }
        XCloseDisplay(other);
      },
      {.patience = std::chrono::milliseconds(1000)});
}

// The criticals GLib, GObject, GDK, GTK and WebKit log while it lives.
class Criticals {
 public:
  Criticals() {
    for (const char* domain : {"GLib", "GLib-GObject", "Gdk", "Gtk", "WebKit"}) {
      handlers_.emplace_back(domain, g_log_set_handler(domain, G_LOG_LEVEL_CRITICAL, on_log, this));
    }
  }
  ~Criticals() {
    for (const auto& [domain, handler] : handlers_) g_log_remove_handler(domain, handler);
  }
  std::vector<std::string> said;

 private:
  static void on_log(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<Criticals*>(self)->said.push_back(std::string(domain) + ": " + message);
  }
  std::vector<std::pair<const char*, guint>> handlers_;
};

// A window another client destroys (as `xdotool windowclose` does) is forgotten at once, with
// nothing of it left in use (its keyboard is free again), and made again, with its page, the next
// time it is asked for; the requests after that work as ever.
TEST(GtkShell, AWindowAnotherClientDestroysIsForgottenAndMadeAgainWhenAskedFor) {
  with_window_kept_ready([](GtkShell& gtk, WebKitWebView*) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto keyboard_free = [&] {
      const bool free =
          XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
      if (free) XUngrabKeyboard(other, CurrentTime);
      XSync(other, False);
      return free;
    };
    const auto page_of = [&](const char* label) {
      WebKitWebView* view = gtk.webview(label);
      return view != nullptr && spin_until([&] { return !webkit_web_view_is_loading(view); }) &&
             page_eval(view, "return window.__KORVANTA__ ? window.__KORVANTA__.label : null;") == label;
    };
    struct Case {
      const char* name;
      const char* label;
      bool shown;
      bool focused;  // it holds the keyboard when it is destroyed
    };
    for (const Case& c : {Case{"the settings window, shown", "settings", true, false},
                          Case{"the settings window, hidden", "settings", false, false},
                          Case{"a window kept ready, shown with the keyboard", "ready", true, true},
                          Case{"a window kept ready, hidden", "ready", false, false}}) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(gtk.show(c.label));
      if (c.focused) {
        ASSERT_TRUE(gtk.focus(c.label));
        ASSERT_TRUE(spin_until([&] { return !keyboard_free(); })) << "the window never took the keyboard";
      }
      ASSERT_TRUE(page_of(c.label));
      if (!c.shown) {
        ASSERT_TRUE(gtk.hide(c.label));
      }
      // What the shell asked of the X server so far has reached it before the other client acts.
      gdk_display_sync(gdk_display_get_default());
      Criticals criticals;
      GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(gtk.webview(c.label)));
      XDestroyWindow(other, GDK_WINDOW_XID(gtk_widget_get_window(window)));
      XSync(other, False);
      ASSERT_TRUE(spin_until([&] { return gtk.webview(c.label) == nullptr; }, 20)) << "the window was not forgotten";
      EXPECT_EQ(gtk.is_visible(c.label), false);
      EXPECT_TRUE(keyboard_free()) << "the keyboard is still held for the window that went";
      EXPECT_TRUE(std::ranges::count(gtk.window_labels(), c.label)) << "the label went with the window";

      ASSERT_TRUE(gtk.show(c.label));
      EXPECT_TRUE(page_of(c.label)) << "the window made again has no page";
      EXPECT_EQ(gtk.is_visible(c.label), true);
      if (c.focused) {
        ASSERT_TRUE(gtk.focus(c.label));
        EXPECT_TRUE(spin_until([&] { return !keyboard_free(); })) << "the window made again never took the keyboard";
      }
      ASSERT_TRUE(gtk.hide(c.label));
      EXPECT_TRUE(spin_until([&] { return keyboard_free(); }));
      EXPECT_EQ(criticals.said, std::vector<std::string>{});
    }
    XCloseDisplay(other);
  });
}

// Work the shell was asked to do later, or was woken for, ends with it: a timer left behind would
// drain the queue that was the shell's in the next event loop to run (the next program of a test's
// process), on memory the queue no longer owns.
TEST(GtkShell, NothingTheShellPostedForLaterOutlivesIt) {
  gpointer queue = nullptr;
  {
    GtkShellOptions options;
    options.context = build_app_context();
    options.assets = embedded_page();
    posix::SystemClock clock;
    auto shell = GtkShell::create(clock, std::move(options));
    ASSERT_TRUE(shell) << shell.error();
    queue = &(*shell)->main_queue();
    EXPECT_EQ((*shell)->run([](Shell& s) {
      s.post_after(std::chrono::milliseconds(10000), [] {});
      std::thread([&s] { s.post([] {}); }).join();
      s.exit(0);
    }), 0);
    ASSERT_NE(g_main_context_find_source_by_user_data(nullptr, queue), nullptr) << "nothing was left to run later";
  }
  EXPECT_EQ(g_main_context_find_source_by_user_data(nullptr, queue), nullptr) << "the shell's timer outlived it";
}

}  // namespace
}  // namespace korvanta::shell
