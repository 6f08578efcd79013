#include "shell/gtk/unmanaged_window.h"

// Last: Xlib's macros (Status, None, ...) would clash with names above.
#include <gdk/gdkx.h>

namespace korvanta::shell {

namespace {

// The park, in pixels: the most negative place X holds, a multiple of every window scale GTK has.
constexpr int kParkedAt = -32768;

// The X window of a mapped window on X; none before it is mapped.
::Window mapped_x_window(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  if (!gtk_widget_get_mapped(window) || surface == nullptr || !GDK_IS_X11_WINDOW(surface)) return 0;
  return GDK_WINDOW_XID(surface);
}

// Pixels as GTK's units, rounded up: a window GTK sizes covers at least the pixels asked for.
int units_up(int pixels, int scale) { return (pixels + scale - 1) / scale; }

}  // namespace

UnmanagedWindow::UnmanagedWindow(GtkWidget* window, int x, int y) : window_(window), x_(x), y_(y) {}

UnmanagedWindow::State UnmanagedWindow::state() const {
  if (!parked_) return State::shown;
  return come_back_.on_its_way() || arriving_ ? State::coming_back : State::parked;
}

void UnmanagedWindow::park() {
  ++moves_;
  arriving_ = false;
  come_back_.hide();
  if (parked_) return;
  move_now(kParkedAt, kParkedAt);
  parked_ = true;
}

ComeBackStep UnmanagedWindow::show(bool page_settled) {
  if (!parked_ || arriving_) return {};
  if (!come_back_.on_its_way()) ++moves_;
  return come_back_.show(page_settled);
}

void UnmanagedWindow::arrive() {
  arriving_ = false;
  move_now(x_, y_);
  parked_ = false;
}

void UnmanagedWindow::set_position(int x, int y) {
  x_ = x;
  y_ = y;
  // A parked window moves there when it is shown.
  if (!parked_) move_now(x_, y_);
}

void UnmanagedWindow::set_size(int width, int height) {
  if (const ::Window x_window = mapped_x_window(window_)) {
    XResizeWindow(GDK_WINDOW_XDISPLAY(gtk_widget_get_window(window_)), x_window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    return;
  }
  const int scale = gtk_widget_get_scale_factor(window_);
  gtk_window_resize(GTK_WINDOW(window_), units_up(width, scale), units_up(height, scale));
}

void UnmanagedWindow::move_now(int x, int y) {
  if (const ::Window x_window = mapped_x_window(window_)) {
    XMoveWindow(GDK_WINDOW_XDISPLAY(gtk_widget_get_window(window_)), x_window, x, y);
    return;
  }
  // Not mapped yet: GTK places it as it maps it.
  const int scale = gtk_widget_get_scale_factor(window_);
  gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
}

}  // namespace korvanta::shell
