#pragma once
// X errors about the program's own windows that another client destroyed. GDK ends the program at
// any X error it was not told to expect, and between another client's XDestroyWindow and the
// program's hearing of it, GDK and WebKit go on making requests about that window (its geometry, its
// attributes, drawing into it): each fails with BadWindow, BadDrawable or RENDER's BadPicture. Such
// an error, about a resource the program's own connection made, is not the end of the program: it
// is ignored, as the window is forgotten once its destruction is heard. Every other error goes to GDK as before, and so does every error that comes
// while GDK expects errors of its own (a trap of GDK's stands in for this handler meanwhile). Main
// thread only.
#include <gtk/gtk.h>

namespace korvanta::shell {

// Installs the handler for the display's connection, once.
void outlive_destroyed_windows(GdkDisplay* display);
// Whether the X server no longer has the window (asked of it: a round trip). Another client that
// destroys a mapped window unmaps it first: heard as that unmap, the window can still be torn down
// through GDK, which then holds it still, where GTK, once GDK has heard of the destruction, tears
// down a window whose surface and frame clock are gone (and says so, critically).
bool x_window_gone(GdkWindow* surface);

}  // namespace korvanta::shell
