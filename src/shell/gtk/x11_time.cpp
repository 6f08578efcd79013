#include "shell/gtk/x11_time.h"

// Last: Xlib's macros (Status, None, ...) would clash with names above.
#include <gdk/gdkx.h>

namespace korvanta::shell {

guint32 server_time_now(GdkWindow* surface) {
  if (!GDK_IS_X11_WINDOW(surface)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(surface);
}

}  // namespace korvanta::shell
