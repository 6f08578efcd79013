#include "shell/gtk/x11_errors.h"

// Last: Xlib's macros (Status, None, ...) would clash with names above.
#include <gdk/gdkx.h>

namespace korvanta::shell {

namespace {

XErrorHandler gdk_handler = nullptr;
// RENDER's first error code: a picture drawn into a window goes with the window.
int render_errors = 0;
constexpr int kBadPicture = 1;

// Whether the program's own connection made the resource: its ids lie in the range the server gave
// the connection. (Xlib keeps that range in the display's third and fourth private fields, its
// resource base and mask, since X11R6.)
bool own_resource(Display* display, XID id) {
  const auto* own = reinterpret_cast<_XPrivDisplay>(display);
  return (id & ~own->private4) == own->private3;
}

// Errors that say a resource is no longer there: a window, or what was drawn into one.
bool gone(const XErrorEvent& error) {
  return error.error_code == BadWindow || error.error_code == BadDrawable ||
         (render_errors != 0 && error.error_code == render_errors + kBadPicture);
}

int on_x_error(Display* display, XErrorEvent* error) {
  if (gone(*error) && own_resource(display, error->resourceid)) return 0;
  return gdk_handler != nullptr ? gdk_handler(display, error) : 0;
}

}  // namespace

void outlive_destroyed_windows(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display) || gdk_handler != nullptr) return;
  int opcode = 0, events = 0;
  if (!XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "RENDER", &opcode, &events, &render_errors)) render_errors = 0;
  gdk_handler = XSetErrorHandler(on_x_error);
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
