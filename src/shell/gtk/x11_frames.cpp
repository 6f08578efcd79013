#include "shell/gtk/x11_frames.h"

// Last: Xlib's macros (Status, None, ...) would clash with names above.
#include <gdk/gdkx.h>

namespace korvanta::shell {

void no_frame_sync(GdkWindow* surface) {
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) gdk_x11_window_set_frame_sync_enabled(surface, FALSE);
}

}  // namespace korvanta::shell
