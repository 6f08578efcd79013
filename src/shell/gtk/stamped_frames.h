#pragma once
// The frames of an unmanaged window's page, as they reach the window: drawn through a buffer of the
// program's own, and stamped with how far the page had got when it made them.
//
// The buffer: the page's frame is laid on nothing there, then put into the window in one step that
// replaces what is there, see-through parts included. Drawn straight into the window, each
// see-through frame was laid over the one before (the overlay's scrim darkened twice); cleared
// first, the window would show nothing for a moment between two frames; and GTK's own second
// buffer is a new display-size pixmap of the X server's at every frame.
//
// The stamp: the page's web process makes its frames apart from its scripts, so a frame the page
// has made may reach the window after the page's word that it drew it. A page names the view it
// draws in `data-view` attributes (what moves inside a view, a pressed key's pop, keeps the name). A
// script of the shell's own, in a script world the page's scripts cannot reach, counts the changes
// of those names and draws the count, as a colour, into the top-left pixel of the frame that shows
// the change. The buffer reads it there and puts the neighbouring pixel in its place, so it never
// reaches the screen. A window can then tell whether it has drawn the view its page named last (see
// come_back). The count starts again with each load of the page.
#include <cstdint>
#include <functional>
#include <optional>

#include <webkit2/webkit2.h>

namespace korvanta::shell {

// Installs the stamping script in every page the manager's webview loads.
void install_frame_stamps(WebKitUserContentManager* manager);

// Asks the page for the stamp of the view it named last; `answered` gets it on the main thread, or
// none when the page stamps nothing (it names no view, is not loaded yet, or is gone). Nothing is answered once
// `stopping` is cancelled.
void ask_newest_stamp(WebKitWebView* view, GCancellable* stopping, std::function<void(std::optional<std::uint32_t>)> answered);

class StampedFrames {
 public:
  StampedFrames() = default;
  ~StampedFrames();
  StampedFrames(const StampedFrames&) = delete;
  StampedFrames& operator=(const StampedFrames&) = delete;

  // Draws the webview's frame into the buffer, then the buffer into `cr` (the webview's drawing
  // context), for the region `cr` is clipped to. Answers the frame's stamp when the region holds
  // one.
  std::optional<std::uint32_t> draw(GtkWidget* view, cairo_t* cr);

 private:
  cairo_surface_t* buffer_ = nullptr;
};

}  // namespace korvanta::shell
