#include "shell/gtk/keyboard_grab.h"

#include <utility>

#include "util/log.h"

// Last: Xlib's macros (Status, None, ...) would clash with names above.
#include <gdk/gdkx.h>

namespace korvanta::shell {

namespace {

constexpr const char* kTarget = "korvanta_lib::shell";
// How often a refused grab is tried again.
constexpr guint kRetryMs = 30;

const char* grab_failure(GdkGrabStatus status) {
  switch (status) {
    case GDK_GRAB_ALREADY_GRABBED: return "another application holds the keyboard";
    case GDK_GRAB_INVALID_TIME: return "a newer grab came first";
    case GDK_GRAB_NOT_VIEWABLE: return "the window is not viewable";
    case GDK_GRAB_FROZEN: return "the keyboard is frozen by another grab";
    default: return "the grab failed";
  }
}

GdkSeat* seat_of(GtkWidget* window) { return gdk_display_get_default_seat(gtk_widget_get_display(window)); }

// The X window that has the desktop's focus; none when nothing does, the pointer's window does, or
// the display is not X.
std::optional<unsigned long> focus_now(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Window focused = None;
  int revert_to = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focused, &revert_to);
  if (focused == None || focused == PointerRoot) return std::nullopt;
  return focused;
}

// Whether the window, or a window it lies in (GDK focuses a window of its own inside a top-level
// window that a window manager gives the focus), is a window of this program's that a window
// manager manages (the settings window): where the user has put the focus on purpose.
bool in_own_managed_window(GdkDisplay* display, unsigned long xid) {
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window root = DefaultRootWindow(x);
  for (Window at = xid; at != None && at != root;) {
    if (GdkWindow* window = gdk_x11_window_lookup_for_display(display, at)) {
      return gdk_window_get_window_type(gdk_window_get_toplevel(window)) == GDK_WINDOW_TOPLEVEL;
    }
    Window found_root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    gdk_x11_display_error_trap_push(display);
    const bool queried = XQueryTree(x, at, &found_root, &parent, &children, &count) != 0;
    gdk_x11_display_error_trap_pop_ignored(display);
    if (children != nullptr) XFree(children);
    if (!queried) return false;
    at = parent;
  }
  return false;
}

bool viewable(GdkDisplay* display, unsigned long xid) {
  XWindowAttributes attributes;
  gdk_x11_display_error_trap_push(display);
  const bool found = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), xid, &attributes) != 0;
  gdk_x11_display_error_trap_pop_ignored(display);
  return found && attributes.map_state == IsViewable;
}

// Gives the desktop's focus back to `before` when it has moved since (see the header).
void give_focus_back(GdkDisplay* display, std::optional<unsigned long> before) {
  if (!before || !GDK_IS_X11_DISPLAY(display)) return;
  const std::optional<unsigned long> now = focus_now(display);
  if (now == before || (now && in_own_managed_window(display, *now)) || !viewable(display, *before)) return;
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), *before, RevertToParent, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

KeyboardGrab::KeyboardGrab(std::function<void(GtkWidget*, bool)> told) : told_(std::move(told)) {}

KeyboardGrab::~KeyboardGrab() { stop_retrying(); }

void KeyboardGrab::want(GtkWidget* window, const std::string& label) {
  if (!in_use_) {
    in_use_ = true;
    display_ = gtk_widget_get_display(window);
    focus_before_ = focus_now(display_);
  }
  wanted_ = window;
  wanted_label_ = label;
  if (holder_ == window || try_grab()) {
    stop_retrying();
  } else {
    start_retrying();
  }
}

bool KeyboardGrab::try_grab() {
  GdkWindow* surface = gtk_widget_get_window(wanted_);
  if (surface == nullptr) return false;
  // Given no event, the grab is stamped with the server's time now: stamped with the last input
  // this program saw, it would be refused once another application had taken the focus since.
  const GdkGrabStatus grabbed =
      gdk_seat_grab(seat_of(wanted_), surface, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr, nullptr, nullptr);
  if (grabbed != GDK_GRAB_SUCCESS) {
    if (!refusal_logged_) {
      refusal_logged_ = true;
      log::warn(kTarget, "Window could not take the keyboard; trying again until it can",
                {{"label", wanted_label_}, {"error", grab_failure(grabbed)}});
    }
    return false;
  }
  refusal_logged_ = false;
  GtkWidget* before = std::exchange(holder_, wanted_);
  if (before == holder_) return true;
  if (before != nullptr) told_(before, false);
  told_(holder_, true);
  return true;
}

void KeyboardGrab::start_retrying() {
  if (retry_ == 0) retry_ = g_timeout_add(kRetryMs, on_retry, this);
}

void KeyboardGrab::stop_retrying() {
  if (retry_ != 0) g_source_remove(std::exchange(retry_, 0));
}

gboolean KeyboardGrab::on_retry(gpointer data) {
  auto* self = static_cast<KeyboardGrab*>(data);
  if (self->wanted_ != nullptr && self->holder_ != self->wanted_ && !self->try_grab()) return G_SOURCE_CONTINUE;
  self->retry_ = 0;
  return G_SOURCE_REMOVE;
}

void KeyboardGrab::let_go(GtkWidget* window) {
  if (wanted_ == window) {
    wanted_ = nullptr;
    stop_retrying();
  }
  if (wanted_ == nullptr) end();
}

void KeyboardGrab::forget(GtkWidget* window) {
  if (holder_ == window) {
    holder_ = nullptr;
    gdk_seat_ungrab(seat_of(window));
  }
  let_go(window);
}

void KeyboardGrab::broken(GtkWidget* window) {
  if (holder_ != window) return;
  holder_ = nullptr;
  told_(window, false);
  if (wanted_ == window) {
    start_retrying();
  } else if (wanted_ == nullptr) {
    end();
  }
}

void KeyboardGrab::end() {
  if (!in_use_) return;
  if (GtkWidget* held = std::exchange(holder_, nullptr)) {
    gdk_seat_ungrab(seat_of(held));
    told_(held, false);
  }
  in_use_ = false;
  refusal_logged_ = false;
  give_focus_back(display_, std::exchange(focus_before_, std::nullopt));
}

}  // namespace korvanta::shell
