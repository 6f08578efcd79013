#include "shell/gtk/x11_frames.h"

#include <vector>

// Last: Xlib's macros (Status, None, ...) would clash with names above.
#include <gdk/gdkx.h>

namespace korvanta::shell {

void no_frame_sync(GdkWindow* surface) {
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface)) return;
  gdk_x11_window_set_frame_sync_enabled(surface, FALSE);
  // Nor does the window manager hear of the counters GDK made for it: one that composites holds a
  // window's picture still while its counter says a frame is under way, and these no longer move.
  GdkDisplay* display = gdk_window_get_display(surface);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window window = GDK_WINDOW_XID(surface);
  const Atom sync_request = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_SYNC_REQUEST");
  XDeleteProperty(x, window, gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_SYNC_REQUEST_COUNTER"));
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(x, window, &protocols, &count) == 0) return;
  std::vector<Atom> kept;
  for (int i = 0; i < count; ++i) {
    if (protocols[i] != sync_request) kept.push_back(protocols[i]);
  }
  XFree(protocols);
  XSetWMProtocols(x, window, kept.data(), static_cast<int>(kept.size()));
}

}  // namespace korvanta::shell
