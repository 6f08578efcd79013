#include "shell/gtk/x11_focus.h"

// Last: Xlib's macros (Status, None, ...) would clash with names above.
#include <gdk/gdkx.h>

namespace korvanta::shell {

void release_focus(GdkWindow* surface) {
  if (!GDK_IS_X11_WINDOW(surface)) return;
  Display* display = GDK_WINDOW_XDISPLAY(surface);
  ::Window focused = None;
  int revert_to = 0;
  XGetInputFocus(display, &focused, &revert_to);
  if (focused != GDK_WINDOW_XID(surface)) return;
  // At the time GDK gives its own focus requests (the last user input's): a later time would make
  // the server refuse GDK's next request, which carries that time, as older than this change.
  const guint32 time = gdk_x11_display_get_user_time(gdk_window_get_display(surface));
  XSetInputFocus(display, DefaultRootWindow(display), RevertToParent, time);
}

}  // namespace korvanta::shell
