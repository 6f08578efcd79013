#pragma once
// How GDK paces the frames of a window on X. Where the window manager composites and supports
// frame synchronisation (mutter does), GDK draws a window's next frame only once the window manager
// has said it drew the one before. A window no window manager manages (override-redirect) never
// hears that while it lies off every display, and GDK would draw none of its frames again: its page,
// paced by the window's frames, would stop drawing too. Such a window paces its frames itself.
#include <gdk/gdk.h>

namespace korvanta::shell {

// Frames of the (realized, not yet mapped) window no longer wait for the window manager, which is
// told of no frame counters; nothing for a window that is not on X.
void no_frame_sync(GdkWindow* surface);

}  // namespace korvanta::shell
