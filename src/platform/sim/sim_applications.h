#pragma once
// The simulated desktop's applications and windows: running applications in system order, element
// trees that Accessibility reads and changes, window numbers, a z-order, installed bundles that start
// when opened, and child processes that are recorded rather than run. Tests script every part of it,
// including an error code for any element and attribute, and read back a journal of the changes made.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/os/accessibility.h"
#include "platform/os/applications.h"
#include "platform/os/geometry.h"
#include "platform/os/processes.h"
#include "platform/os/time.h"

namespace korvanta::sim {

struct SimApp {
  std::int32_t pid = 0;
  std::string bundle_id;  // "" for an application without one
  std::string name;
  os::ActivationPolicy policy = os::ActivationPolicy::regular;
};

// A window as Accessibility sees it; the frame is in global top-left coordinates.
struct SimWindow {
  std::uint32_t number = 0;  // 0: the window server gives it no number
  std::string title;
  std::string role = "AXWindow";
  os::Rect frame;
  bool minimized = false;
  bool full_screen = false;
  friend bool operator==(const SimWindow&, const SimWindow&) = default;
};

// An installed application that is not running. Once opened it appears among the running
// applications after `polls_to_start` further looks at them, and shows `window` (when it has one)
// `window_delay` after it appeared.
struct SimBundle {
  std::string bundle_id;
  std::string name;
  int polls_to_start = 0;
  std::chrono::nanoseconds window_delay{0};
  std::optional<SimWindow> window;
  bool has_url = true;          // false: the system cannot say where it is installed
  bool open_url_fails = false;  // opening its URL reports failure
};

using NodeId = std::uint64_t;

class SimApplications final : public os::Accessibility, public os::Applications, public os::Processes {
 public:
  explicit SimApplications(os::Clock& clock) : clock_(&clock) {}
  void use_clock(os::Clock& clock);

  // --- Scripting ---------------------------------------------------------------------------------
  void set_trusted(bool trusted);
  void set_own_pid(std::int32_t pid);
  // Appends a running application (system order is the order of adding) with no windows.
  NodeId add_app(const SimApp& app);
  // Ends an application: it leaves the running list and its elements become invalid.
  void quit_app(std::int32_t pid);
  // Appends a window to the application's AXWindows, in front of every other window.
  NodeId add_window(std::int32_t pid, const SimWindow& window);
  // Adds an element below `parent` (a window or another element) with a role and plain attributes.
  NodeId add_element(NodeId parent, const std::string& role,
                     const std::map<std::string, os::AxValue>& attributes = {});
  void install_bundle(const SimBundle& bundle);
  void set_frontmost(std::optional<std::int32_t> pid);
  void set_focused_element(std::optional<NodeId> node);
  // Makes AXUIElementCreateApplication fail for this pid.
  void fail_application_element(std::int32_t pid);
  // Makes activation of this pid report failure.
  void refuse_activation(std::int32_t pid);
  // Error codes answered for one element and attribute (or action).
  void fail_copy(NodeId node, const std::string& attribute, os::AxError code);
  void fail_set(NodeId node, const std::string& attribute, os::AxError code);
  void fail_action(NodeId node, const std::string& action, os::AxError code);
  // Every run or spawn then fails to start with this text.
  void fail_spawn(const std::string& message);
  // The status that runs of this path end with (success unless told otherwise; "/usr/bin/open -b"
  // ends with code 1 for a bundle that is not installed).
  void set_exit_status(const std::string& path, os::ExitStatus status);
  // What runs of this path write to their standard output ("" unless told otherwise).
  void set_output(const std::string& path, std::string output);
  // The running program's executable; none (the default) makes own_executable fail.
  void set_own_executable(std::optional<std::string> path);

  // --- Reading back ------------------------------------------------------------------------------
  NodeId app_node(std::int32_t pid) const;  // 0 when not running
  NodeId window_node(std::int32_t pid, std::uint32_t number) const;
  std::optional<SimWindow> window(std::int32_t pid, std::uint32_t number) const;
  std::optional<std::int32_t> pid_of_bundle(const std::string& bundle_id) const;
  std::optional<std::int32_t> frontmost_pid() const;
  std::optional<NodeId> focused_element() const;
  // Window numbers, frontmost first.
  std::vector<std::uint32_t> z_order() const;
  // Every attribute set, action performed and activation, in call order, whatever its result:
  // "set cg 42 AXSize 800x600", "set pid 700 AXFrontmost true", "perform cg 42 AXRaise",
  // "activate pid 700". Elements are named "cg N" (windows), "pid N" (applications), "system" and
  // "node N" (other elements).
  std::vector<std::string> journal() const;
  void clear_journal();
  // Each run or spawn: the path followed by its arguments.
  std::vector<std::vector<std::string>> process_calls() const;

  // --- Accessibility -----------------------------------------------------------------------------
  bool is_trusted() override;
  os::Element application(std::int32_t pid) override;
  os::Element system_wide() override;
  std::expected<os::AxValue, os::AxError> copy_attribute(const os::Element& element,
                                                         const std::string& name) override;
  os::AxError set_attribute(const os::Element& element, const std::string& name,
                            const os::AxValue& value) override;
  os::AxError perform_action(const os::Element& element, const std::string& action) override;
  std::expected<std::int32_t, os::AxError> pid_of(const os::Element& element) override;
  std::uint32_t window_number(const os::Element& element) override;
  bool same_element(const os::Element& a, const os::Element& b) override;

  // --- Applications ------------------------------------------------------------------------------
  // Each call is one poll for the bundles that are starting.
  std::vector<os::RunningApplication> running() override;
  std::optional<os::RunningApplication> frontmost() override;
  bool activate(std::int32_t pid) override;
  std::int32_t own_pid() override;
  std::optional<std::string> url_for_bundle_id(const std::string& bundle_id) override;
  bool open_url(const std::string& url) override;

  // --- Processes ---------------------------------------------------------------------------------
  // Records the call. "/usr/bin/open" "-b" <bundle id> starts that installed bundle.
  Result<os::ExitStatus> run(const std::string& path, const std::vector<std::string>& arguments) override;
  Result<os::CapturedRun> run_capturing_output(const std::string& path,
                                               const std::vector<std::string>& arguments) override;
  // Records the call and answers a new process id; nothing runs.
  Result<std::int32_t> spawn_detached(const std::string& path, const std::vector<std::string>& arguments) override;
  Result<std::string> own_executable() override;

 private:
  enum class Kind { system, application, window, element };
  struct Node {
    Kind kind = Kind::element;
    std::int32_t pid = 0;
    std::uint32_t number = 0;
    NodeId parent = 0;
    std::vector<NodeId> children;  // for an application: its windows, in AXWindows order
    std::map<std::string, os::AxValue> values;
  };
  struct Launch {
    SimBundle bundle;
    int polls_left = 0;
    std::int32_t pid = 0;
    bool started = false;
    os::Clock::Instant started_at{};
    bool window_shown = false;
  };
  enum class Call { copy, set, perform };

  NodeId add_node(Node node);
  void remove_subtree(NodeId id);
  const Node* node_of(const os::Element& element) const;
  os::Element element_for(NodeId id) const;
  std::optional<os::AxError> scripted_error(NodeId id, Call call, const std::string& name) const;
  std::string label(NodeId id) const;
  NodeId find_window(std::int32_t pid, std::uint32_t number) const;
  NodeId add_window_locked(std::int32_t pid, const SimWindow& window);
  void start_launch(const SimBundle& bundle);
  void poll_launches();
  void show_due_windows();
  const SimBundle* bundle_by_id(const std::string& bundle_id) const;
  std::int32_t next_pid() const;

  mutable std::mutex mutex_;
  os::Clock* clock_;
  bool trusted_ = true;
  std::int32_t own_pid_ = 1;
  NodeId next_node_ = 1;
  NodeId system_node_ = 0;
  std::map<NodeId, Node> nodes_;
  std::vector<SimApp> apps_;  // running, in system order
  std::vector<NodeId> z_;     // window nodes, frontmost first
  std::optional<std::int32_t> frontmost_;
  std::optional<NodeId> focused_;
  std::set<std::int32_t> failing_app_elements_;
  std::set<std::int32_t> refused_activations_;
  std::map<std::tuple<NodeId, Call, std::string>, os::AxError> errors_;
  std::vector<SimBundle> bundles_;
  std::vector<Launch> launches_;
  std::optional<std::string> spawn_error_;
  std::map<std::string, os::ExitStatus> exit_statuses_;
  std::map<std::string, std::string> outputs_;
  std::optional<std::string> own_executable_;
  std::int32_t next_child_pid_ = 30000;
  std::vector<std::string> journal_;
  std::vector<std::vector<std::string>> process_calls_;
};

}  // namespace korvanta::sim
