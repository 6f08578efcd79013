#pragma once
// The window shell of the program: GTK 3 windows holding WebKitGTK webviews, on GDK's X11
// backend. Every page is served from the app's own scheme out of the embedded files, under the
// content security policy; pages talk to the program through one message handler with replies and
// receive events as JSON data (see page_hosting). Every window follows the desktop's theme, read from GTK's settings.
// An unmanaged window is override-redirect: no window manager places, lists or focuses it. Hidden,
// it stays mapped and drawn, parked above and left of the screen's top-left corner, where no screen
// that grows reaches it; a show moves it back to the position asked for last and raises it, once it
// has drawn its page's newest frame (see come_back); its places and sizes are pixels at any window
// scale (see unmanaged_window). Focused, it takes the keyboard (see
// keyboard_grab) and tells its page so; hidden or closed, it gives the keyboard back, so the window
// that had the desktop's focus before has the keys again.
//
// A window's page lives as page_life says: the shell keeps its one timer, logs each end (a warning
// naming the window), each hang (a warning) and a page given up (one error), ends the web process of
// a page hung for good and loads the page again. Nothing keeps waiting on a page that went or does
// not answer: its window comes back if it was on its way.
//
// A window destroyed by another client (an XDestroyWindow) is forgotten: its record, its signal
// handlers and timers, and the keyboard's hold on it go; a request that names it later makes it
// again from its options. Shown, it is torn down as its unmap is heard (see x11_errors); hidden, once
// GTK has destroyed its widget.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/app_context.h"
#include "shell/channel.h"
#include "shell/come_back.h"
#include "shell/gtk/keyboard_grab.h"
#include "shell/page_assets.h"
#include "shell/page_life.h"
#include "shell/shell.h"

namespace korvanta::shell {

struct GtkShellOptions {
  AppContext context;
  std::span<const EmbeddedAsset> assets;
  CommandHook commands;
  UrlOpener opener;  // the system's default handler when empty
  // Told of every navigation refused because it left the app's scheme (label, address).
  std::function<void(const std::string&, const std::string&)> refused_navigation;
  // When pages that end or hang are loaded again, ended or given up.
  PageLifePolicy page_life;
};

class GtkShell final : public Shell {
 public:
  // Fails when no display can be opened. `clock` measures bounded waits and must outlive the shell.
  static Result<std::unique_ptr<GtkShell>> create(os::Clock& clock, GtkShellOptions options);
  ~GtkShell() override;

  int run(std::function<void(Shell&)> setup) override;
  void exit(int code) override;

  // The webview of a window, for tests; null when no window has that label.
  WebKitWebView* webview(const std::string& label);

  struct Window;

 protected:
  Status create_window_now(const WindowOptions& options) override;
  Status show_now(const std::string& label) override;
  Status hide_now(const std::string& label) override;
  Status focus_now(const std::string& label) override;
  Status set_position_now(const std::string& label, double x, double y) override;
  Status set_size_now(const std::string& label, double width, double height) override;
  Status set_click_through_now(const std::string& label, bool click_through) override;
  Status set_effects_now(const std::string& label, const std::vector<std::string>& effects) override;
  void close_now(const std::string& label) override;
  std::optional<bool> is_visible_now(const std::string& label) override;
  std::optional<Theme> theme_now(const std::string& label) override;
  void emit_now(const std::string& event, const std::string& payload_json) override;
  void emit_to_now(const std::string& label, const std::string& event, const std::string& payload_json) override;

 private:
  GtkShell(os::Clock& clock, GtkShellOptions options);
  Result<Window*> find(const std::string& label);
  void raise_kept_above();
  // Does what a step of a parked window's way back says (see come_back).
  void follow(Window& window, const ComeBackStep& step);
  // Moves a window that was asked to be shown back onto the screen and raises it.
  void finish_show(Window& window);
  // Does what a step of the window's page life says (see page_life); `reason` names why its web
  // process ended, for the log.
  void follow_life(Window& window, const PageLifeStep& step, const char* reason = "");
  // Lets go of the window (its keyboard, its signals, its timers); destroys it unless GTK does.
  void forget(Window& window);
  void destroy(Window& window);
  void serve(WebKitURISchemeRequest* request);
  void answer(Window& window, JSCValue* message, WebKitScriptMessageReply* reply);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer window);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer window);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer window);
  static gboolean on_grab_broken(GtkWidget* widget, GdkEvent* event, gpointer window);
  static gboolean on_key_press(GtkWidget* widget, GdkEvent* event, gpointer window);
  static gboolean on_draw_view(GtkWidget* view, cairo_t* cr, gpointer window);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window);
  static void on_page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer window);
  static void on_responsive_changed(GObject* view, GParamSpec* spec, gpointer window);
  static gboolean on_overdue(gpointer window);
  static gboolean on_life_timer(gpointer window);
  static gboolean on_unmapped(GtkWidget* widget, GdkEvent* event, gpointer window);
  static void on_destroyed(GtkWidget* widget, gpointer window);
  static void on_active_changed(GObject* gtk_window, GParamSpec* spec, gpointer window);
  static void on_theme_setting_changed(GObject* settings, GParamSpec* spec, gpointer self);

  GtkShellOptions options_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  // What each window was made with, also once another client destroyed it: made again from this
  // when a request names it.
  std::map<std::string, WindowOptions> made_with_;
  // The keyboard of the unmanaged windows.
  KeyboardGrab keyboard_;
  // Cancelled as the shell goes: what the pages answer after that is not heard.
  GCancellable* stopping_ = g_cancellable_new();
  std::atomic<int> exit_code_{0};
};

}  // namespace korvanta::shell
