// Tells scripts/run whether a compositing manager runs on the X display that DISPLAY names: one
// does when something owns the selection _NET_WM_CM_S<n> of the default screen n. Without one,
// transparent windows show opaque. Exit status 0 when one runs, 1 when none does, 2 when the
// display cannot be opened.
#include <X11/Xlib.h>

#include <string>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
  XCloseDisplay(display);
  return owned ? 0 : 1;
}
