#include "shell/gtk/gtk_shell.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <gtk/gtk.h>

#include "shell/gtk/launch_context.h"
#include "shell/gtk/page_hosting.h"
#include "shell/gtk/stamped_frames.h"
#include "shell/gtk/unmanaged_window.h"
#include "shell/gtk/x11_errors.h"
#include "shell/gtk/x11_frames.h"
#include "shell/gtk/x11_time.h"
#include "util/log.h"

namespace korvanta::shell {

namespace {

constexpr const char* kTarget = "korvanta_lib::shell";


// How long a window asked to be shown waits at the most to draw its page's newest frame. The
// program may have held the window back for its page before it asked (2 s at the most): this is
// the second, short step of that one wait.
constexpr guint kNewestFramePatienceMs = 1000;

// Whether the renderer setting in the environment is the program's (see paint_pages_on_the_cpu).
std::atomic<bool> cpu_rendering_set_here{false};

Status open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  GAppLaunchContext* context = launch_context_for_the_user(cpu_rendering_set_here);
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("Failed to open " + url + ": " + message);
  }
  return {};
}

// Every window the program opens shows this icon unless it sets its own.
void set_default_icon(const WindowIcon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return;
  }
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

// The theme that GTK's settings give every window.
Theme toolkit_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  Theme theme = theme_from_toolkit(prefer_dark != FALSE, name ? name : "");
  g_free(name);
  return theme;
}

// Logical points as X11 pixels. X coordinates are 16-bit: a value outside that range, or one that
// is not a number, would be undefined as an int; it is clamped instead (not a number gives 0).
constexpr double kLargestCoordinate = 32767;
int to_position(double points) {
  if (std::isnan(points)) return 0;
  return static_cast<int>(std::clamp(points, -kLargestCoordinate - 1, kLargestCoordinate));
}
// A size is at least one pixel.
int to_extent(double points) {
  if (std::isnan(points)) return 1;
  return static_cast<int>(std::clamp(points, 1.0, kLargestCoordinate));
}

// WebKit paints a page's tiles through OpenGL unless told otherwise; without a graphics card that
// is Mesa's software renderer, and the overlay pages' web process then held half as much again as
// it does painting them on the CPU, for frames no quicker. Set before the first web process starts,
// which inherits it; a value the user gave is kept. The programs the user opens from a page start
// without the program's value.
void paint_pages_on_the_cpu() {
  if (g_getenv(kCpuRenderingVariable) != nullptr) return;
  g_setenv(kCpuRenderingVariable, "1", TRUE);
  cpu_rendering_set_here = true;
}

gboolean drain_queue(gpointer queue) {
  static_cast<MainQueue*>(queue)->drain();
  return G_SOURCE_REMOVE;
}

gboolean quit_loop(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool always_on_top = false;
  // The user may not resize it: its size is only the one asked for last.
  bool fixed_size = false;
  // The effects asked for. X11 has no visual materials behind a window, so they are only kept.
  std::vector<std::string> effects;
  // The page's address, loaded again when its web process ends; the page's life (a managed window
  // that starts hidden, the settings window, loads it when it is first shown, and until then no web
  // process runs for it), and the one timer that life asks for.
  std::string page_url;
  PageLife life{{}, true};
  guint life_timer = 0;
  // Only for a window no window manager handles (see WindowOptions::unmanaged): kept mapped while
  // hidden, and parked while so hidden (see unmanaged_window), with the timer of its way back's
  // deadline while that runs.
  std::optional<UnmanagedWindow> place;
  guint overdue = 0;
  // An unmanaged window's webview is drawn through these.
  StampedFrames frames;
  // Where a managed window is shown: the position asked for last.
  int x = 0;
  int y = 0;
};

namespace {

// Asks the window manager to keep the window at exactly this size: the user cannot resize it.
void hold_size(GtkWindow* window, int width, int height) {
  GdkGeometry size{};
  size.min_width = size.max_width = width;
  size.min_height = size.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &size, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// Tells GTK, and through it the window's page, that an unmanaged window took the keyboard or gave
// it back, as a window manager's change of the focus would: its keyboard comes from a grab, and the
// desktop's focus stays where it was. Sent as the event GTK handles, so that GTK treats it as one.
void send_focus_change(GtkWidget* window, bool in) {
  GdkWindow* surface = gtk_widget_get_window(window);
  if (surface == nullptr) return;
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(surface));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = in;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(surface))));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// An unmanaged window hidden (off every display, out of the pointer's reach; its page goes on
// drawing there, so what it shows when it comes back is what the page drew last).
bool parked(const GtkShell::Window& window) {
  return window.place && window.place->state() != UnmanagedWindow::State::shown;
}
// Shown as asked, and still parked on its way back onto the screen.
bool on_its_way(const GtkShell::Window& window) {
  return window.place && window.place->state() == UnmanagedWindow::State::coming_back;
}

// Whether the window's page will draw no further frame that could come late: it is loading (it has
// drawn nothing of its own yet), it is gone, or its web process does not answer.
bool page_draws_nothing_more(const GtkShell::Window& window) {
  return window.life.is() != PageIs::live || webkit_web_view_is_loading(window.view);
}

const char* ending_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "ended by the program";
    default: return "ended";
  }
}

}  // namespace

gboolean GtkShell::on_draw_view(GtkWidget* view, cairo_t* cr, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  const std::optional<std::uint32_t> stamp = window->frames.draw(view, cr);
  if (!stamp) return TRUE;  // drawn: the webview's own draw is not run again
  const ComeBackStep step = window->place->come_back().drawn(*stamp);
  if (!step.come_back) return TRUE;
  // Back onto the screen once this frame is in the window, not from within its drawing; unless it
  // was hidden (or shown and hidden again) meanwhile.
  window->place->arriving();
  window->shell->queue_.post_later([shell = window->shell, label = window->label, moves = window->place->moves()] {
    auto it = shell->windows_.find(label);
    if (it != shell->windows_.end() && it->second->place && it->second->place->moves() == moves) {
      shell->finish_show(*it->second);
    }
  });
  return TRUE;
}

namespace {

// An unmanaged window shows its page's frame and nothing of GTK's own, so a change of the keyboard
// focus changes nothing it shows. GTK still redraws a widget that gains or loses the focus: for such
// a window a whole display-size frame at every hide and show, while the next Cmd+Tab waits for the
// main thread. What the window asks to be redrawn while it takes a focus change is dropped; the
// page's own frames come from its web process, never from within that event, and are drawn as ever.
void drop_redraw_for_focus(GdkWindow* surface, cairo_region_t* region) {
  GdkEvent* event = gtk_get_current_event();
  if (event == nullptr) return;
  if (event->type == GDK_FOCUS_CHANGE && event->focus_change.window == surface) {
    const cairo_rectangle_int_t nothing{};
    cairo_region_intersect_rectangle(region, &nothing);
  }
  gdk_event_free(event);
}

void watch_focus_redraws(GtkWidget* window, gpointer) {
  gdk_window_set_invalidate_handler(gtk_widget_get_window(window), drop_redraw_for_focus);
}

}  // namespace

Result<std::unique_ptr<GtkShell>> GtkShell::create(os::Clock& clock, GtkShellOptions options) {
  paint_pages_on_the_cpu();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open display ") + (display ? display : "(DISPLAY is not set)"));
  }
  outlive_destroyed_windows(gdk_display_get_default());
  return std::unique_ptr<GtkShell>(new GtkShell(clock, std::move(options)));
}

GtkShell::GtkShell(os::Clock& clock, GtkShellOptions options)
    : Shell(clock),
      options_(std::move(options)),
      keyboard_([](GtkWidget* window, bool in) { send_focus_change(window, in); }) {
  if (!options_.opener) options_.opener = open_with_default_handler;
  set_default_icon(options_.context.icon);
  // Posted work (window requests, events to the pages) runs ahead of GTK's layout and redraw. At
  // the default idle priority it waited until nothing else was ready: on a busy machine, behind
  // every frame of the overlay's pages, seconds for a hide or a trigger.
  queue_.set_wake([this] { g_idle_add_full(G_PRIORITY_HIGH_IDLE, drain_queue, &queue_, nullptr); },
                  [this](std::chrono::milliseconds delay) {
                    // A millisecond late rather than early: the work is due on the queue's clock.
                    g_timeout_add_full(G_PRIORITY_HIGH_IDLE, static_cast<guint>(delay.count()) + 1, drain_queue, &queue_,
                                       nullptr);
                  });
  // The page keeps no storage of its own, so nothing needs to outlive the process.
  web_context_ = webkit_web_context_new_ephemeral();
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  set_desktop_theme(toolkit_theme());
  if (GtkSettings* settings = gtk_settings_get_default()) {
    for (const char* signal : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
      g_signal_connect(settings, signal, G_CALLBACK(on_theme_setting_changed), this);
    }
  }
}

GtkShell::~GtkShell() {
  g_cancellable_cancel(stopping_);
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
  for (auto& [_, window] : windows_) destroy(*window);
  windows_.clear();
  // Nothing drains the queue once the shell has gone: a timer or an idle call still waiting for the
  // main loop would drain it in whatever loop runs next, on memory that is no longer the queue's.
  while (GSource* source = g_main_context_find_source_by_user_data(nullptr, &queue_)) g_source_destroy(source);
  g_object_unref(stopping_);
  g_object_unref(web_context_);
}

int GtkShell::run(std::function<void(Shell&)> setup) {
  for (const WindowOptions& options : options_.context.windows) {
    Status created = create_registered(options);
    if (!created) log::error(kTarget, "Failed to create window", {{"label", options.label}, {"error", created.error()}});
  }
  queue_.post_later([this, setup = std::move(setup)] {
    if (setup) setup(*this);
  });
  gtk_main();
  return exit_code_.load();
}

void GtkShell::exit(int code) {
  exit_code_.store(code);
  g_idle_add(quit_loop, nullptr);
}

WebKitWebView* GtkShell::webview(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->view;
}

Result<GtkShell::Window*> GtkShell::find(const std::string& label) {
  auto it = windows_.find(label);
  if (it != windows_.end()) return it->second.get();
  auto made = made_with_.find(label);
  if (made == made_with_.end()) return fail("No window labelled " + label);
  // Destroyed by another client: made again, hidden, for the request that names it.
  WindowOptions options = made->second;
  options.visible = false;
  log::info(kTarget, "Making a window again that another client destroyed", {{"label", label}});
  RETURN_IF_FAILED(create_window_now(options));
  return windows_.at(label).get();
}

Status GtkShell::create_window_now(const WindowOptions& options) {
  if (windows_.contains(options.label)) return fail("A window labelled " + options.label + " exists already");
  auto window = std::make_unique<Window>();
  window->shell = this;
  window->label = options.label;
  window->always_on_top = options.always_on_top;
  // A window no window manager handles reads no size hints: its size is only the one asked for last.
  window->fixed_size = !options.resizable && !options.unmanaged;
  window->life = PageLife(options_.page_life, options.unmanaged);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(page_script(options.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  if (options.unmanaged) install_frame_stamps(manager);
  g_signal_connect(manager, "script-message-with-reply-received::korvanta", G_CALLBACK(on_message), window.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kPageHandlerName, nullptr);

  // The unmanaged windows' pages (the overlay on each display) share one web process: one process's
  // own memory in place of one for each display. Each keeps its own scripts and message handler.
  WebKitWebView* sharing = nullptr;
  if (options.unmanaged) {
    for (const auto& [_, other] : windows_) {
      if (other->place) sharing = other->view;
    }
  }
  window->view = WEBKIT_WEB_VIEW(sharing != nullptr
                                     ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", sharing,
                                                    "user-content-manager", manager, nullptr)
                                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                    "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window.get());

  // An unmanaged window is override-redirect: the window manager never sees it.
  window->window = gtk_window_new(options.unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  gtk_window_set_title(gtk_window, options.title.c_str());
  gtk_window_set_default_size(gtk_window, to_extent(options.width), to_extent(options.height));
  if (options.x && options.y) {
    window->x = to_position(*options.x);
    window->y = to_position(*options.y);
  }
  if (options.unmanaged) {
    // At the screen's top-left when it was given no position.
    window->place.emplace(window->window, window->x, window->y);
    window->place->set_size(to_extent(options.width), to_extent(options.height));
  } else if (options.x && options.y) {
    gtk_window_move(gtk_window, window->x, window->y);
  } else {
    gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  }
  // GTK holds a window it may not resize at least at its content's natural size (200 by 200 for a
  // page), so such a window could never be as small as a small display. It stays resizable for GTK
  // and is held at the size asked for through the window manager's size hints instead.
  if (window->fixed_size) hold_size(gtk_window, to_extent(options.width), to_extent(options.height));
  gtk_window_set_decorated(gtk_window, options.decorations);
  gtk_window_set_keep_above(gtk_window, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, options.skip_taskbar);
  gtk_window_set_accept_focus(gtk_window, TRUE);
  gtk_window_set_focus_on_map(gtk_window, options.focused);
  // An undecorated window has no frame, so it casts no shadow of its own; `shadow` needs nothing
  // more here.
  if (options.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window->window));
    if (visual) gtk_widget_set_visual(window->window, visual);
    gtk_widget_set_app_paintable(window->window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window->view, &clear);
  }
  if (window->place) {
    // Drawn straight into the window, through a buffer of the program's own (see stamped_frames):
    // the page hands over whole frames already, and GTK's second buffer the size of a display for
    // every frame is what makes such a window slow to appear. The window itself draws nothing (it
    // paints no background): the webview covers it, and a clear of its own, a request of its own,
    // would show the desktop bare for a moment before the webview's frame.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(window->window, FALSE);
    gtk_widget_set_double_buffered(GTK_WIDGET(window->view), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(window->view, "draw", G_CALLBACK(on_draw_view), window.get());
    g_signal_connect_after(window->window, "realize", G_CALLBACK(watch_focus_redraws), nullptr);
    g_signal_connect_after(window->window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                             no_frame_sync(gtk_widget_get_window(w));
                           }),
                           nullptr);
    g_signal_connect(window->window, "grab-broken-event", G_CALLBACK(on_grab_broken), window.get());
  }
  // The page's life: its loads, the end of its web process, and whether that process answers.
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_page_ended), window.get());
  g_signal_connect(window->view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   window.get());
  // Destroyed by another client, the window is forgotten (see destroy for the program's own), and
  // the requests made about it before that was heard are no fault of the program's.
  g_signal_connect(window->window, "unmap-event", G_CALLBACK(on_unmapped), window.get());
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroyed), window.get());
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  // The keys the window takes go to its page.
  gtk_window_set_focus(gtk_window, GTK_WIDGET(window->view));
  g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete), window.get());
  g_signal_connect(window->window, "key-press-event", G_CALLBACK(on_key_press), window.get());
  g_signal_connect(window->window, "notify::is-active", G_CALLBACK(on_active_changed), window.get());
  gtk_widget_show(GTK_WIDGET(window->view));

  window->page_url = app_page_url(options.page);
  follow_life(*window, window->life.begin(options.visible));
  if (options.visible) {
    if (window->place) window->place->arrive();
    if (options.focused) {
      gtk_window_present(gtk_window);
    } else {
      gtk_widget_show(window->window);
    }
  } else if (window->place) {
    // Mapped at once, out of sight: the page loads and draws before the window is first shown.
    window->place->park();
    gtk_widget_show(window->window);
  }
  made_with_.insert_or_assign(options.label, options);
  windows_.emplace(options.label, std::move(window));
  return {};
}

Status GtkShell::show_now(const std::string& label) {
  auto window = find(label);
  RETURN_IF_FAILED(window);
  Window& w = **window;
  // A page not loaded yet, or given up, is asked for now.
  follow_life(w, w.life.shown());
  if (parked(w)) {
    // Back onto the screen once it has drawn every change its page has made so far (see come_back).
    follow(w, w.place->show(page_draws_nothing_more(w)));
    return {};
  }
  gtk_widget_show(w.window);
  raise_kept_above();
  return {};
}

void GtkShell::follow_life(Window& window, const PageLifeStep& step, const char* reason) {
  const std::string& label = window.label;
  if (step.ended && step.when_shown) {
    log::warn(kTarget, "A window's page ended; loading it again when the window is shown",
              {{"label", label}, {"reason", reason}});
  } else if (step.ended && step.reload_in) {
    log::warn(kTarget, "A window's page ended again; loading it again after a delay",
              {{"label", label}, {"reason", reason}, {"delay_ms", step.reload_in->count()}});
  } else if (step.ended) {
    log::warn(kTarget, "A window's page ended; loading it again", {{"label", label}, {"reason", reason}});
  }
  if (step.given_up) {
    log::error(kTarget, "A window's page keeps ending; it is loaded again only when the window is shown",
               {{"label", label}, {"ends", window.life.ends()}, {"reason", reason}});
  }
  if (step.hung) log::warn(kTarget, "A window's page does not answer; its keys go to the program", {{"label", label}});
  if (step.answering) log::info(kTarget, "A window's page answers again", {{"label", label}});
  if (step.timer != PageLifeStep::Timer::keep && window.life_timer != 0) g_source_remove(std::exchange(window.life_timer, 0));
  if (step.timer == PageLifeStep::Timer::start) {
    window.life_timer = g_timeout_add(static_cast<guint>(step.timer_in.count()), on_life_timer, &window);
  }
  // Its process may have answered, or ended, since: only a page that still does not answer is ended
  // (its end comes back as web-process-terminated).
  if (step.end_process && !webkit_web_view_get_is_web_process_responsive(window.view)) {
    log::warn(kTarget, "A window's page has not answered for a while; ending its web process", {{"label", label}});
    webkit_web_view_terminate_web_process(window.view);
  }
  if (step.load) webkit_web_view_load_uri(window.view, window.page_url.c_str());
  if (step.ended || step.given_up || step.hung) page_gone(label);
}

gboolean GtkShell::on_life_timer(gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->life_timer = 0;
  w->shell->follow_life(*w, w->life.timer_fired());
  return G_SOURCE_REMOVE;
}

void GtkShell::follow(Window& window, const ComeBackStep& step) {
  if (step.ask) {
    ask_newest_stamp(window.view, stopping_,
                     [this, label = window.label, ask = window.place->come_back().asked()](std::optional<std::uint32_t> newest) {
                       auto it = windows_.find(label);
                       if (it != windows_.end()) follow(*it->second, it->second->place->come_back().answered(ask, newest));
                     });
  }
  // A page that cannot draw its newest frame (WebKit draws nothing at some sizes) must not keep the
  // window off the screen for good.
  if (step.start_deadline) {
    if (window.overdue != 0) g_source_remove(window.overdue);
    window.overdue = g_timeout_add(kNewestFramePatienceMs, on_overdue, &window);
  }
  if (step.late) log::warn(kTarget, "Window shown before it drew its page's newest frame", {{"label", window.label}});
  if (step.come_back) finish_show(window);
  if (!window.place->come_back().on_its_way() && window.overdue != 0) g_source_remove(std::exchange(window.overdue, 0));
}

gboolean GtkShell::on_overdue(gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->overdue = 0;
  w->shell->follow(*w, w->place->come_back().overdue());
  return G_SOURCE_REMOVE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (event == WEBKIT_LOAD_STARTED) w->shell->follow_life(*w, w->life.load_started());
  if (event == WEBKIT_LOAD_FINISHED) w->shell->follow_life(*w, w->life.load_finished());
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: its stamps count from the start again, and it has drawn nothing yet.
  if (w->place) w->shell->follow(*w, w->place->come_back().page_away(true));
  if (event == WEBKIT_LOAD_STARTED) w->shell->page_started(w->label);
}

void GtkShell::on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (w->place) w->shell->follow(*w, w->place->come_back().page_away(true));
  w->shell->follow_life(*w, w->life.process_ended(), ending_reason(reason));
}

void GtkShell::on_responsive_changed(GObject* view, GParamSpec*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  const bool answers = webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)) != FALSE;
  // A page that stops answering draws nothing that could come late.
  if (!answers && w->place) w->shell->follow(*w, w->place->come_back().page_away(false));
  w->shell->follow_life(*w, w->life.responsive(answers));
}

void GtkShell::finish_show(Window& window) {
  window.place->arrive();
  raise_kept_above();
}

Status GtkShell::hide_now(const std::string& label) {
  auto window = find(label);
  RETURN_IF_FAILED(window);
  Window& w = **window;
  w.life.hidden();
  if (!w.place) {
    gtk_widget_hide(w.window);
    return {};
  }
  // Asked to be shown and still on its way, it stays where it is.
  if (w.overdue != 0) g_source_remove(std::exchange(w.overdue, 0));
  keyboard_.let_go(w.window);
  w.place->park();
  return {};
}

Status GtkShell::focus_now(const std::string& label) {
  auto window = find(label);
  RETURN_IF_FAILED(window);
  Window& w = **window;
  if (w.place) {
    // At once, parked or not: it is mapped, so a key typed from now on reaches its page, also before
    // the window is on the screen (an opening has the keyboard before its windows come out).
    raise_kept_above();
    keyboard_.want(w.window, w.label);
    return {};
  }
  // Presenting a hidden window would show it: focusing is not showing.
  if (!gtk_widget_get_visible(w.window)) return fail("Window " + label + " is hidden");
  // Stamped with the server's time now: the user asked for it now, whatever has had the focus since
  // the last input this program saw.
  gtk_window_present_with_time(GTK_WINDOW(w.window), server_time_now(gtk_widget_get_window(w.window)));
  raise_kept_above();
  return {};
}

Status GtkShell::set_position_now(const std::string& label, double x, double y) {
  auto window = find(label);
  RETURN_IF_FAILED(window);
  Window& w = **window;
  w.x = to_position(x);
  w.y = to_position(y);
  if (w.place) {
    w.place->set_position(w.x, w.y);
  } else {
    gtk_window_move(GTK_WINDOW(w.window), w.x, w.y);
  }
  return {};
}

Status GtkShell::set_size_now(const std::string& label, double width, double height) {
  auto window = find(label);
  RETURN_IF_FAILED(window);
  if ((*window)->place) {
    (*window)->place->set_size(to_extent(width), to_extent(height));
    return {};
  }
  GtkWindow* gtk_window = GTK_WINDOW((*window)->window);
  if ((*window)->fixed_size) hold_size(gtk_window, to_extent(width), to_extent(height));
  gtk_window_resize(gtk_window, to_extent(width), to_extent(height));
  return {};
}

Status GtkShell::set_click_through_now(const std::string& label, bool click_through) {
  auto window = find(label);
  RETURN_IF_FAILED(window);
  gtk_widget_realize((*window)->window);
  GdkWindow* gdk_window = gtk_widget_get_window((*window)->window);
  if (!gdk_window) return fail("Window " + label + " has no surface");
  if (click_through) {
    cairo_region_t* nothing = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk_window, nothing, 0, 0);
    cairo_region_destroy(nothing);
  } else {
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
  return {};
}

Status GtkShell::set_effects_now(const std::string& label, const std::vector<std::string>& effects) {
  auto window = find(label);
  RETURN_IF_FAILED(window);
  (*window)->effects = effects;
  return {};
}

void GtkShell::raise_kept_above() {
  // A window manager keeps these above the others by their state; without one (a bare X server)
  // the last window raised is on top, so they are raised again after every show and focus.
  for (auto& [_, window] : windows_) {
    if (!window->always_on_top || !gtk_widget_get_visible(window->window) || parked(*window)) continue;
    if (GdkWindow* surface = gtk_widget_get_window(window->window)) gdk_window_raise(surface);
  }
}

void GtkShell::close_now(const std::string& label) {
  made_with_.erase(label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  destroy(*it->second);
  windows_.erase(it);
}

void GtkShell::forget(Window& window) {
  // The page goes with its window: nothing more is told to it, and nothing waits on it.
  keyboard_.forget(window.window);
  g_signal_handlers_disconnect_by_data(window.window, &window);
  g_signal_handlers_disconnect_by_data(window.view, &window);
  if (window.overdue != 0) g_source_remove(std::exchange(window.overdue, 0));
  if (window.life_timer != 0) g_source_remove(std::exchange(window.life_timer, 0));
}

void GtkShell::destroy(Window& window) {
  forget(window);
  gtk_widget_destroy(window.window);
}

gboolean GtkShell::on_unmapped(GtkWidget* widget, GdkEvent*, gpointer window) {
  // Unmapped by a window manager (minimised), or by the program: still there.
  if (!x_window_gone(gtk_widget_get_window(widget))) return FALSE;
  auto* w = static_cast<Window*>(window);
  GtkShell* shell = w->shell;
  log::warn(kTarget, "Another client destroyed a window; it is made again when next asked for", {{"label", w->label}});
  auto it = shell->windows_.find(w->label);
  std::unique_ptr<Window> gone = std::move(it->second);
  shell->windows_.erase(it);
  shell->destroy(*gone);
  return TRUE;
}

void GtkShell::on_destroyed(GtkWidget*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  GtkShell* shell = w->shell;
  log::warn(kTarget, "Another client destroyed a window; it is made again when next asked for", {{"label", w->label}});
  const std::string label = w->label;
  // GTK destroys the widget, and the webview in it, once this signal has run.
  shell->forget(*w);
  shell->windows_.erase(label);
}

std::optional<bool> GtkShell::is_visible_now(const std::string& label) {
  auto it = windows_.find(label);
  // Destroyed by another client: hidden until it is made again.
  if (it == windows_.end()) return made_with_.contains(label) ? std::optional<bool>(false) : std::nullopt;
  const Window& w = *it->second;
  return gtk_widget_get_visible(w.window) != FALSE && (!parked(w) || on_its_way(w));
}

std::optional<Theme> GtkShell::theme_now(const std::string& label) {
  if (!made_with_.contains(label)) return std::nullopt;
  return desktop_theme();
}

void GtkShell::emit_now(const std::string& event, const std::string& payload_json) {
  for (auto& [_, window] : windows_) deliver_event(window->view, event, payload_json);
}

void GtkShell::emit_to_now(const std::string& label, const std::string& event, const std::string& payload_json) {
  if (auto it = windows_.find(label); it != windows_.end()) deliver_event(it->second->view, event, payload_json);
}

void GtkShell::serve(WebKitURISchemeRequest* request) {
  answer_scheme_request(request, options_.assets, options_.context.content_security_policy);
}

void GtkShell::answer(Window& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "Malformed command message");
    return;
  }
  char* text = jsc_value_to_string(message);
  const char* uri = webkit_web_view_get_uri(window.view);
  Caller caller{window.label, uri ? uri : ""};
  Result<std::string> result = handle_page_message(*this, options_.commands, options_.opener, caller, text);
  g_free(text);
  if (!result) {
    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    return;
  }
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), result->c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShell*>(self)->serve(request);
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->shell->answer(*w, message, reply);
  return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer window) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* w = static_cast<Window*>(window);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  // Pages stay on the app's scheme and open no windows of their own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_url(url)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  log::warn(kTarget, "Refused a navigation away from the app", {{"label", w->label}, {"url", url}});
  if (w->shell->options_.refused_navigation) w->shell->options_.refused_navigation(w->label, url);
  return TRUE;
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  // Closing the settings window only hides it: it is shown again on request, and closing it
  // never ends the program.
  if (w->label == kSettingsLabel) {
    w->life.hidden();
    gtk_widget_hide(w->window);
    w->shell->window_hidden(w->label);
    return TRUE;
  }
  // Closed by the user: gone from the registry at once, destroyed once this signal has returned.
  w->shell->close(w->label);
  return TRUE;
}

gboolean GtkShell::on_key_press(GtkWidget*, GdkEvent* event, gpointer window) {
  auto* w = static_cast<Window*>(window);
  // Shown, with its page there: to the page, as ever. Otherwise the program hears it first: the
  // user sees nothing of the page that would act on it.
  if (!w->life.gone_for_keys() && !parked(*w)) return FALSE;
  const char* name = gdk_keyval_name(event->key.keyval);
  const bool taken = w->shell->key_unseen(w->label, name ? name : "");
  return taken || w->life.gone_for_keys() ? TRUE : FALSE;
}

gboolean GtkShell::on_grab_broken(GtkWidget*, GdkEvent*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  // Moving the keyboard to another window of the program is not a break of the grab it holds now.
  w->shell->keyboard_.broken(w->window);
  return FALSE;
}

void GtkShell::on_active_changed(GObject* gtk_window, GParamSpec*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->shell->window_focus_changed(w->label, gtk_window_is_active(GTK_WINDOW(gtk_window)) != FALSE);
}

void GtkShell::on_theme_setting_changed(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkShell*>(self)->set_desktop_theme(toolkit_theme());
}

}  // namespace korvanta::shell
