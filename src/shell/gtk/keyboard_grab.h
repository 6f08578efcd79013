#pragma once
// The keyboard of the program's unmanaged windows (see WindowOptions::unmanaged). No window manager
// focuses such a window, so it takes the keyboard with a grab, and the desktop's focus stays with
// the application that had it.
//
// - One holder: at most one window holds the grab; a window that wants the keyboard takes it over
//   from another.
// - At once: a window takes the keyboard as soon as it wants it. It only has to be viewable, and a
//   parked window on its way back onto the screen is: keys typed right after it was shown reach it.
// - Retried: while another client holds the keyboard (an open menu, a panel's popup, a window
//   manager's own switcher) the server refuses the grab. It is tried again every 30 ms for as long
//   as the window wants the keyboard, so the window has it as soon as the other client lets go; the
//   refusal is logged once. Meanwhile the keys go where that other client sends them.
// - Given back: once no window wants the keyboard (hidden, closed), the grab ends at once, so a
//   key typed right after reaches the application again. To move the keyboard from one window to
//   another, the other wants it first; the first then lets go of a grab it no longer holds.
// - The focus kept: a click on a window that ignores the pointer reaches what lies beneath it, the
//   desktop itself for a window manager, which may move the desktop's focus to a window of its
//   own. So when the focus has moved since the keyboard was first wanted, and not to a window a
//   window manager manages for this program (the settings window), it goes back, as the grab
//   ends, to the window that had it then, if that is still on the screen.
//
// Each window's page hears that its window took the keyboard or gave it back (`told`). Main thread
// only.
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

namespace korvanta::shell {

class KeyboardGrab {
 public:
  // `told` tells a window that it took the keyboard (true) or gave it back (false).
  explicit KeyboardGrab(std::function<void(GtkWidget* window, bool in)> told);
  ~KeyboardGrab();
  KeyboardGrab(const KeyboardGrab&) = delete;
  KeyboardGrab& operator=(const KeyboardGrab&) = delete;

  // `window` (a realized top-level window, named `label` in the log) wants the keyboard.
  void want(GtkWidget* window, const std::string& label);
  // `window` is hidden: it wants the keyboard no more. When no window wants it, the grab ends and
  // the focus is given back (see above).
  void let_go(GtkWidget* window);
  // `window` is about to be destroyed: as let_go.
  void forget(GtkWidget* window);
  // The X server broke `window`'s grab (it stopped being viewable). It is tried again while the
  // window still wants the keyboard.
  void broken(GtkWidget* window);

 private:
  bool try_grab();
  void start_retrying();
  void stop_retrying();
  // No window wants the keyboard: the grab ends and the focus is given back.
  void end();
  static gboolean on_retry(gpointer self);

  std::function<void(GtkWidget*, bool)> told_;
  GtkWidget* holder_ = nullptr;
  GtkWidget* wanted_ = nullptr;
  std::string wanted_label_;
  // From the first want until the grab ends.
  bool in_use_ = false;
  bool refusal_logged_ = false;
  guint retry_ = 0;
  // The X window that had the desktop's focus when the keyboard was first wanted.
  std::optional<unsigned long> focus_before_;
  GdkDisplay* display_ = nullptr;
};

}  // namespace korvanta::shell
