// The check window of a window manager, for a desktop that has none (the virtual X server the
// program, its tests and its bench run under). A window manager names its check window on the root
// window (_NET_SUPPORTING_WM_CHECK, which the window names again) and lists the hints it supports
// (_NET_SUPPORTED). Without one, GTK asks the X server at every frame of every window whether a
// window manager has started since, and waits for the answer behind that frame's drawing. This one
// supports no hints, so windows stay unmanaged, as they are without it.
//
// Prints "ready" once the root names the window, then holds it until SIGTERM or SIGINT and takes
// the root's names away again. Where the root names a check window already, it prints "ready" and
// leaves it be. Exit status 0, or 2 when the display cannot be opened.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <cstdio>
#include <cstring>

namespace {

// The window the property names on `owner`, or None.
Window named_window(Display* display, Window owner, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window named = None;
  if (XGetWindowProperty(display, owner, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) ==
          Success &&
      type == XA_WINDOW && format == 32 && items == 1) {
    named = *reinterpret_cast<Window*>(data);
  }
  if (data) XFree(data);
  return named;
}

// A window the root names as its check window and that names itself so: a window manager's, or
// one set up before.
bool checked_already(Display* display, Window root, Atom check) {
  const Window named = named_window(display, root, check);
  return named != None && named_window(display, named, check) == named;
}

void say_ready() {
  std::puts("ready");
  std::fflush(stdout);
}

}  // namespace

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Window root = DefaultRootWindow(display);
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (checked_already(display, root, check)) {
    XCloseDisplay(display);
    say_ready();
    return 0;
  }

  const Window window = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
  const char title[] = "none";
  XChangeProperty(display, window, name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                  static_cast<int>(std::strlen(title)));
  XChangeProperty(display, window, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window),
                  1);
  XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace, nullptr, 0);
  XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
  XSync(display, False);
  say_ready();

  int signal = 0;
  sigwait(&stop, &signal);
  if (named_window(display, root, check) == window) {
    XDeleteProperty(display, root, check);
    XDeleteProperty(display, root, supported);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
