#include "shell/gtk/x11_errors.h"

#include <set>

// Last: Xlib's macros (Status, None, ...) would clash with names above.
#include <gdk/gdkx.h>

namespace korvanta::shell {

namespace {

// The X windows of the program's top-level windows, also once they are gone: an error about one of
// them may come after it went. X gives a client's windows ids it does not use again.
std::set<XID>& own_windows() {
  static std::set<XID> windows;
  return windows;
}

XErrorHandler gdk_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (gone && own_windows().contains(error->resourceid)) return 0;
  return gdk_handler != nullptr ? gdk_handler(display, error) : 0;
}

}  // namespace

void outlive_destroyed_windows(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display) || gdk_handler != nullptr) return;
  gdk_handler = XSetErrorHandler(on_x_error);
}

void own_window(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) own_windows().insert(GDK_WINDOW_XID(surface));
}

bool x_window_gone(GdkWindow* surface) {
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface)) return false;
  GdkDisplay* display = gdk_window_get_display(surface);
  XWindowAttributes attributes;
  // The errors of the requests before it come to the handler above first, not to GDK's trap.
  XSync(GDK_DISPLAY_XDISPLAY(display), False);
  gdk_x11_display_error_trap_push(display);
  const bool found = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(surface), &attributes) != 0;
  gdk_x11_display_error_trap_pop_ignored(display);
  return !found;
}

}  // namespace korvanta::shell
