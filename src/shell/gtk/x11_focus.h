#pragma once
// The X server's keyboard focus, where GTK has no word for it: a window that keeps its place on
// the screen's list of mapped windows while it is hidden must give the focus up itself, as the
// server takes it from a window that is unmapped.
#include <gdk/gdk.h>

namespace korvanta::shell {

// When the X server has the keyboard focus on `surface` (asked of the server, which may know of a
// focus change before GTK has heard of it), moves the focus to the screen's root window: where the
// server leaves it when a focused window is unmapped. Nothing for a window that is not on X.
void release_focus(GdkWindow* surface);

}  // namespace korvanta::shell
