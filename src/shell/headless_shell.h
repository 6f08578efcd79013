#pragma once
// A window shell without windows, for tests: an in-memory window registry, a log of every request
// that reached the main thread, the events sent to the pages, a main-thread queue that the test
// pumps, and failures that a test can inject per request and label.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_context.h"
#include "shell/shell.h"

namespace korvanta::shell {

struct HeadlessWindow {
  WindowOptions options;
  bool visible = false;
  bool focused = false;
  bool click_through = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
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

  // "show settings", "close overlay-0", ... in the order they ran.
  std::vector<std::string> requests;
  // Events sent to the pages: name and payload as JSON text.
  std::vector<std::pair<std::string, std::string>> events;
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
  void close_now(const std::string& label) override;
  std::optional<bool> is_visible_now(const std::string& label) override;
  std::vector<std::string> window_labels_now() override;
  void emit_now(const std::string& event, const std::string& payload_json) override;

 private:
  // Logs the request and finds its window; fails for an unknown label or an injected failure.
  Result<HeadlessWindow*> begin(const std::string& request, const std::string& label);

  AppContext context_;
  std::map<std::string, HeadlessWindow> windows_;
  std::optional<int> exit_code_;
};

}  // namespace korvanta::shell
