#pragma once
// Event-driven waits for tests on a real GLib main loop: turn the loop until something happened,
// with a guard that fails the wait instead of hanging when it never does. Header only, GLib only,
// so the tests of both programs can use it.
#include <chrono>

#include <glib.h>

namespace korvanta::testing_support {

// Fires once after `seconds` (or a time in milliseconds) on the default main context; removed
// again if it has not fired.
struct MainLoopGuard {
  bool fired = false;
  guint source = 0;
  explicit MainLoopGuard(guint seconds) : source(g_timeout_add_seconds(seconds, fire, this)) {}
  explicit MainLoopGuard(std::chrono::milliseconds after)
      : source(g_timeout_add(static_cast<guint>(after.count()), fire, this)) {}
  ~MainLoopGuard() {
    if (!fired) g_source_remove(source);
  }
  MainLoopGuard(const MainLoopGuard&) = delete;
  MainLoopGuard& operator=(const MainLoopGuard&) = delete;

 private:
  static gboolean fire(gpointer self) {
    static_cast<MainLoopGuard*>(self)->fired = true;
    return G_SOURCE_REMOVE;
  }
};

// Turns the main loop until `done` holds; false when the guard fired first.
template <class Pred>
bool spin_while_guarded(Pred done, const MainLoopGuard& guard) {
  while (!done()) {
    if (guard.fired) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Turns the main loop until `done` holds; false when the guard ran out first.
template <class Pred>
bool spin_until(Pred done, guint guard_seconds = 60) {
  MainLoopGuard guard(guard_seconds);
  return spin_while_guarded(done, guard);
}

// Turns the main loop for `milliseconds`: a state that must still hold a moment later is checked
// after this, not only when it first appears.
inline void main_loop_pause(guint milliseconds) {
  MainLoopGuard over{std::chrono::milliseconds(milliseconds)};
  while (!over.fired) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace korvanta::testing_support
