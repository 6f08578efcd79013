#pragma once
// The X server's clock, where GTK has no word for it. The X server and window managers refuse a
// focus request stamped with a time older than the last change of the focus, and GTK stamps its
// own with the time of the last input it saw: once another application has taken the focus since,
// such a request is ignored. A request made for the user now is stamped with the server's time now.
#include <gdk/gdk.h>

namespace korvanta::shell {

// The X server's time now, asked of the server through `surface` (a round trip); GDK_CURRENT_TIME
// for a window that is not on X. The window must be realized.
guint32 server_time_now(GdkWindow* surface);

}  // namespace korvanta::shell
