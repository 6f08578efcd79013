#pragma once
// The window shell: webview windows by label, the main thread's event loop and queue, events to
// every page and the command channel from each page. One interface with two implementations: the
// headless shell (tests) and the GTK + WebKitGTK shell (the program).
//
// Window requests made on the main thread run at once; made on any other thread they are posted to
// the main thread in call order and not waited for. Close requests are always posted.
//
// The registry of windows (labels, and whether each is shown) is the shell's own and any thread
// reads it at once: a create adds its label when it is asked for, a show or hide notes the window's
// visibility, and a close removes it, so a caller off the main thread sees the windows as they
// will be once the requests before its own have run. A posted create that fails takes its label
// out again and logs "create <label>: <text>"; a posted show or hide that fails puts back what
// the window really is. On the main thread, questions are answered from the windows themselves.
//
// The shell tells each page about its own window: the event "shell:theme-changed" ("light" or
// "dark") when the window's theme changes, and "shell:focus-changed" (true or false) when the
// window gains or loses the keyboard focus (an unmanaged window: takes the keyboard or gives it
// back). Both go to that window's page only.
//
// A page whose web process ends (it crashed, or the system ended it) or stops answering is gone
// until it is loaded again (see page_life), and the program is told so; it is loaded again in its
// window, and the program is told that the page starts afresh, as it is when the window is made. A
// key typed into a window that cannot show what the key does (its page is gone; or, unmanaged, it
// holds the keyboard before it is on the screen) is told to the program first.
//
// A window that another client destroys is forgotten at once (its keyboard, its page, its timers),
// and made again, from the options it was made with, the next time a request names it.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/main_queue.h"
#include "shell/window_theme.h"
#include "util/result.h"

namespace korvanta::shell {

struct WindowOptions {
  std::string label;
  std::string title;
  std::string page = "index.html";  // path of the page under the app's scheme
  double width = 800;               // inner size in logical points
  double height = 600;
  std::optional<double> x;  // centred on the screen when x or y is absent
  std::optional<double> y;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool focused = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  // Placed, stacked and given the keyboard by the program alone, never by a window manager, which
  // neither lists it nor moves it. Hidden, it stays mapped and drawn, parked off every screen:
  // showing it again only moves it back and raises it, with no map and no first frame to wait for.
  // Focused, it takes the keyboard (a grab) and leaves the desktop's focus where it is, so the
  // window that had it has the keyboard back once this one is hidden. Hidden, it is hidden for
  // every other purpose (not seen, no pointer or key input, no focus, is_visible false).
  bool unmanaged = false;
  friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

inline constexpr const char* kThemeChangedEvent = "shell:theme-changed";
inline constexpr const char* kFocusChangedEvent = "shell:focus-changed";

class Shell {
 public:
  // Bounded waits for the main thread are measured on `clock`, which must outlive the shell.
  explicit Shell(os::Clock& clock);
  virtual ~Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the configured windows, then calls `setup` once on the main thread, then runs the event
  // loop until exit() is asked for. Returns the exit code.
  virtual int run(std::function<void(Shell&)> setup) = 0;
  // Ends the event loop; run() returns `code`.
  virtual void exit(int code) = 0;

  MainQueue& main_queue() { return queue_; }
  bool on_main_thread() const { return queue_.on_main_thread(); }
  void post(std::function<void()> work) { queue_.post(std::move(work)); }
  // Runs `work` on the main thread once `delay` has passed on the shell's clock; never at once.
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) {
    queue_.post_after(delay, std::move(work));
  }
  bool run_and_wait(std::function<void()> work, std::chrono::milliseconds timeout) {
    return queue_.run_and_wait(std::move(work), timeout);
  }

  // Window requests. The status is the request's own when it ran at once; a posted request
  // answers success and logs its failure when it runs.
  Status create_window(const WindowOptions& options);
  Status show(const std::string& label);
  Status hide(const std::string& label);
  // Gives a shown window the keyboard, at once, whatever application has the focus now; fails for
  // a hidden window (focusing is not showing), but an unmanaged one: kept mapped while hidden, it
  // takes the keyboard before it is on the screen (an opening's keys are its own from the start),
  // and gives it back as it is hidden.
  Status focus(const std::string& label);
  Status set_position(const std::string& label, double x, double y);
  Status set_size(const std::string& label, double width, double height);
  // A click-through window lets the pointer reach what lies beneath it.
  Status set_click_through(const std::string& label, bool click_through);
  // Window effects by name (a visual material behind the page); an empty list clears them.
  Status set_effects(const std::string& label, const std::vector<std::string>& effects);
  void close(const std::string& label);

  // None when no window has that label; never waits.
  std::optional<bool> is_visible(const std::string& label);
  // The window's theme; none as for is_visible.
  std::optional<Theme> theme(const std::string& label);
  // The registry's labels, in byte order; never waits.
  std::vector<std::string> window_labels() const;

  // Sends an event to every page. The payload reaches the page as JSON data.
  void emit(const std::string& event, const nlohmann::json& payload);
  void emit(const std::string& event, const nlohmann::ordered_json& payload);

  // Told, on the main thread, whenever a window's page starts loading afresh: the window's first
  // load, and a load again after its web process ended. Whatever the program kept of that page (what
  // it draws, what it has heard) is gone with it. Set on the main thread.
  void on_page_started(std::function<void(const std::string& label)> started) { page_started_ = std::move(started); }
  // Told, on the main thread, whenever a window's page is gone: its web process ended, or stopped
  // answering. Set on the main thread.
  void on_page_gone(std::function<void(const std::string& label)> gone) { page_gone_ = std::move(gone); }
  // Told, on the main thread, of a key pressed in a window that cannot show what the key does: its
  // page is gone (its web process ended or does not answer, and the page is not loaded again yet),
  // or it is an unmanaged window that has the keyboard while it is not on the screen yet. `key` is
  // the key's name ("Escape"). Answers whether the program took the key; one it leaves goes on to
  // the page, when there is one. Set on the main thread.
  void on_unseen_key(std::function<bool(const std::string& label, const std::string& key)> unseen) {
    unseen_key_ = std::move(unseen);
  }

 protected:
  // The implementations: each runs on the main thread.
  virtual Status create_window_now(const WindowOptions& options) = 0;
  virtual Status show_now(const std::string& label) = 0;
  virtual Status hide_now(const std::string& label) = 0;
  virtual Status focus_now(const std::string& label) = 0;
  virtual Status set_position_now(const std::string& label, double x, double y) = 0;
  virtual Status set_size_now(const std::string& label, double width, double height) = 0;
  virtual Status set_click_through_now(const std::string& label, bool click_through) = 0;
  virtual Status set_effects_now(const std::string& label, const std::vector<std::string>& effects) = 0;
  virtual void close_now(const std::string& label) = 0;
  virtual std::optional<bool> is_visible_now(const std::string& label) = 0;
  virtual std::optional<Theme> theme_now(const std::string& label) = 0;
  virtual void emit_now(const std::string& event, const std::string& payload_json) = 0;
  // Sends an event to the page of one window only; nothing when no window has that label.
  virtual void emit_to_now(const std::string& label, const std::string& event, const std::string& payload_json) = 0;

  // The implementations call these on the main thread when they see a window's theme or focus
  // actually change; each tells that window's page.
  void window_theme_changed(const std::string& label, Theme theme);
  void window_focus_changed(const std::string& label, bool focused);
  // The desktop's theme, which every window follows; a change (made on the main thread) tells
  // every window's page.
  Theme desktop_theme() const { return desktop_theme_.load(); }
  void set_desktop_theme(Theme theme);
  // The implementations call this on the main thread when a window is hidden other than on request
  // (the user closed the settings window, which only hides it).
  void window_hidden(const std::string& label);
  // The implementations call this on the main thread when a window's page starts loading afresh.
  void page_started(const std::string& label) {
    if (page_started_) page_started_(label);
  }
  // ... and this when a window's page is gone.
  void page_gone(const std::string& label) {
    if (page_gone_) page_gone_(label);
  }
  // ... and this when a key is pressed in a window that cannot show what it does; true when the
  // program took it.
  bool key_unseen(const std::string& label, const std::string& key) { return unseen_key_ && unseen_key_(label, key); }

  // Runs a window request at once on the main thread, else posts it.
  Status request(const char* what, const std::string& label, std::function<Status()> work);
  // Creates the window on the main thread and keeps the registry in step: the implementations
  // create their configured windows through it.
  Status create_registered(const WindowOptions& options);

  MainQueue queue_;

 private:
  // Adds the label with its visibility; false when it is registered already.
  bool enrol(const WindowOptions& options);
  // Creates a window whose label is enrolled, on the main thread; a failure takes the label out.
  Status create_enrolled(const WindowOptions& options);
  void unregister(const std::string& label);
  // Notes the window's visibility, when it is registered.
  void note_visible(const std::string& label, bool visible);
  // A show or hide: noted at once, then run (or posted); a failure puts back what the window is.
  Status visibility_request(const char* what, const std::string& label, bool visible);

  std::function<void(const std::string&)> page_started_;
  std::function<void(const std::string&)> page_gone_;
  std::function<bool(const std::string&, const std::string&)> unseen_key_;
  std::atomic<Theme> desktop_theme_{Theme::light};
  mutable std::mutex registry_mutex_;
  std::map<std::string, bool> registry_;  // label -> shown
};

}  // namespace korvanta::shell
