#pragma once
// A window shell without windows, for tests: an in-memory window registry, a log of every request
// that reached the main thread, the events sent to the pages, a main-thread queue that the test
// pumps, failures that a test can inject per request and label, and a desktop theme that a test
// can change. Focus moves as a desktop's would: one focused window at most.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_context.h"
#include "shell/overlay_windows.h"
#include "shell/shell.h"

namespace korvanta::shell {

struct HeadlessWindow {
  WindowOptions options;
  bool visible = false;
  bool focused = false;
  bool click_through = false;
  std::vector<std::string> effects;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// An event sent to one window's page: its label, the event's name and its payload as JSON text.
struct WindowEvent {
  std::string label;
  std::string event;
  std::string payload;
  friend bool operator==(const WindowEvent&, const WindowEvent&) = default;
};

class HeadlessShell final : public Shell {
 public:
  explicit HeadlessShell(os::Clock& clock, AppContext context = {});

  // Creates the configured windows, runs `setup` and pumps until the queue is empty. Returns the
  // exit code asked for, or 0.
  int run(std::function<void(Shell&)> setup) override;
  void exit(int code) override;

  // Runs the queued main-thread work (the test is the main thread).
  std::size_t pump() { return queue_.drain(); }

  std::optional<HeadlessWindow> window(const std::string& label) const;
  std::optional<int> exit_code() const { return exit_code_; }
  // The desktop's theme changes: every window follows it. Runs on the main thread.
  void set_theme(Theme theme);
  // The window's page starts afresh, as after its web process ended. Runs on the main thread.
  void restart_page(const std::string& label) { page_started(label); }
  // A key pressed in the window while its page cannot hear it. Runs on the main thread.
  void press_unheard(const std::string& label, const std::string& key) { key_unheard(label, key); }

  // "show settings", "close overlay-0", ... in the order they ran.
  std::vector<std::string> requests;
  // Events sent to the pages: name and payload as JSON text.
  std::vector<std::pair<std::string, std::string>> events;
  // Events sent to one window's page, in order.
  std::vector<WindowEvent> window_events;
  // A request ("show overlay-0") listed here fails with the given text.
  std::map<std::string, std::string> failures;

 protected:
  Status create_window_now(const WindowOptions& options) override;
  Status show_now(const std::string& label) override;
  Status hide_now(const std::string& label) override;
  Status focus_now(const std::string& label) override;
  Status set_position_now(const std::string& label, double x, double y) override;
  Status set_size_now(const std::string& label, double width, double height) override;
  Status set_click_through_now(const std::string& label, bool click_through) override;
  Status set_effects_now(const std::string& label, const std::vector<std::string>& effects) override;
  void close_now(const std::string& label) override;
  std::optional<bool> is_visible_now(const std::string& label) override;
  std::optional<Theme> theme_now(const std::string& label) override;
  void emit_now(const std::string& event, const std::string& payload_json) override;
  void emit_to_now(const std::string& label, const std::string& event, const std::string& payload_json) override;

 private:
  // Logs the request and finds its window; fails for an unknown label or an injected failure.
  Result<HeadlessWindow*> begin(const std::string& request, const std::string& label);
  // Focuses the window and takes the focus from every other; tells each page whose focus changed.
  void focus_only(const std::string& label);
  void set_focused(HeadlessWindow& window, bool focused);

  AppContext context_;
  std::map<std::string, HeadlessWindow> windows_;
  std::optional<int> exit_code_;
};

// The overlay windows' stand-in for tests: each call reaches the shell's main thread like a window
// request and is logged among its requests as "show_overlay_windows click_through",
// "show_overlay_windows interactive" or, for either hide, "hide_overlay_windows".
class HeadlessOverlay final : public OverlayWindows {
 public:
  explicit HeadlessOverlay(HeadlessShell& shell) : shell_(shell) {}
  Status show_overlay_windows(bool click_through, std::uint64_t begun) override;
  void hide_overlay_windows() override;
  void hide_after_dismissal() override;

 private:
  void record(std::string request);
  HeadlessShell& shell_;
};

}  // namespace korvanta::shell
