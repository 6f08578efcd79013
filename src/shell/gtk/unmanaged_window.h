#pragma once
// Where a window no window manager handles (see WindowOptions::unmanaged) lies, in one state at a
// time:
// - parked: hidden, still mapped and drawn, above and left of the screen's top-left corner, where
//   none of it lies on any screen whatever its size (up to 32767 pixels) and however the screen
//   grows (a display added below or to the right);
// - coming back: asked to be shown, and still parked until its page's newest frame is in it (see
//   come_back), then about to move back;
// - shown: where it was asked to be.
//
// Places and sizes are the desktop's points, which are the X server's pixels, at any window scale:
// GTK multiplies what it is given by the scale (GDK_SCALE=2 makes a window twice as large, and a park
// at -32768 would wrap to 0 in X's 16-bit coordinates, on the screen). So once mapped the window is
// moved and sized through X itself, in pixels, and before that through GTK in its units (the scale's
// share of the pixels; the park is a multiple of every scale). Shown, it covers exactly the pixels
// asked for; GTK lays its page out over the whole scaled units it holds (at an odd size at scale 2,
// all but the last row or column of pixels).
//
// `moves` counts its shows and hides, so that a step posted for one does not act after the next.
// Main thread only.
#include <cstdint>

#include <gtk/gtk.h>

#include "shell/come_back.h"

namespace korvanta::shell {

class UnmanagedWindow {
 public:
  enum class State { parked, coming_back, shown };

  // `window`: a top-level window, not mapped yet; it is shown at `x`, `y` once asked to be.
  UnmanagedWindow(GtkWidget* window, int x, int y);

  State state() const;
  std::uint64_t moves() const { return moves_; }
  // Its way back onto the screen: the owner feeds it the page's answers and frames.
  ComeBack& come_back() { return come_back_; }

  // Hidden: parked at once; a way back ends where it is.
  void park();
  // Asked to be shown: the first step of its way back when parked (see ComeBack::show), nothing
  // when it is shown or about to move back already.
  ComeBackStep show(bool page_settled);
  // It has drawn what it waited for: it moves back at the owner's next turn (arrive), unless it
  // is hidden or shown again first.
  void arriving() { arriving_ = true; }
  // Moves back onto the screen where it was asked to be.
  void arrive();

  // Where it lies when shown, and its size, in pixels; a shown window moves there at once.
  void set_position(int x, int y);
  void set_size(int width, int height);

 private:
  void move_now(int x, int y);

  GtkWidget* window_;
  int x_;
  int y_;
  bool parked_ = false;
  bool arriving_ = false;
  std::uint64_t moves_ = 0;
  ComeBack come_back_;
};

}  // namespace korvanta::shell
