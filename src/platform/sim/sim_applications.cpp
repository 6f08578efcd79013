/*
 * Keeps the simulated applications, their element trees, installed bundles and pending launches
 * behind one mutex, and serves scripting calls from tests alongside the platform interfaces.
 * Bundles opened through open_url become launches that advance one step per running() call until
 * an application node is added. Their window then appears once the clock passes the delay, checked
 * from running() and copy_attribute. Nodes live in one id-keyed map with parent and child links,
 * and z_ lists window ids frontmost first. Public methods lock; the private helpers they call
 * assume the lock is already held.
 */
#include "platform/sim/sim_applications.h"

#include <algorithm>

namespace korvanta::sim {

void SimApplications::use_clock(os::Clock& clock) {
  std::lock_guard lock(mutex_);
  clock_ = &clock;
}

void SimApplications::set_trusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

void SimApplications::set_own_pid(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  own_pid_ = pid;
}

NodeId SimApplications::add_node(Node node) {
  // Ids count up from 1, leaving 0 free to mean "none". A non-zero parent must already exist,
  // because at() throws otherwise.
  const NodeId id = next_node_++;
  if (node.parent != 0) nodes_.at(node.parent).children.push_back(id);
  nodes_.emplace(id, std::move(node));
  return id;
}

void SimApplications::remove_subtree(NodeId id) {
  auto found = nodes_.find(id);
  if (found == nodes_.end()) return;
  for (NodeId child : std::vector<NodeId>(found->second.children)) remove_subtree(child);
  // Dropping the id from z_ and the focus keeps later nodes_.at lookups on z_ entries from hitting
  // a removed node.
  std::erase(z_, id);
  if (focused_ == id) focused_.reset();
  nodes_.erase(id);
}

NodeId SimApplications::add_app(const SimApp& app) {
  std::lock_guard lock(mutex_);
  apps_.push_back(app);
  Node node;
  node.kind = Kind::application;
  node.pid = app.pid;
  return add_node(std::move(node));
}

void SimApplications::quit_app(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  std::erase_if(apps_, [&](const SimApp& app) { return app.pid == pid; });
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if (it->second.kind == Kind::application && it->second.pid == pid) {
      // Removes only the first matching application node along with its windows and elements.
      remove_subtree(it->first);
      break;
    }
  }
  if (frontmost_ == pid) frontmost_.reset();
}

NodeId SimApplications::add_window_locked(std::int32_t pid, const SimWindow& window) {
  Node node;
  node.kind = Kind::window;
  node.pid = pid;
  node.number = window.number;
  node.parent = 0;
  // If several application nodes share the pid, the last one in id order becomes the parent.
  for (const auto& [id, candidate] : nodes_) {
    if (candidate.kind == Kind::application && candidate.pid == pid) node.parent = id;
  }
  // Returns 0 without touching z_ when no application with the pid is running.
  if (node.parent == 0) return 0;
  node.values = {{"AXRole", window.role},
                 {"AXTitle", window.title},
                 {"AXPosition", os::AxPoint{window.frame.x, window.frame.y}},
                 {"AXSize", os::AxSize{window.frame.width, window.frame.height}},
                 {"AXMinimized", window.minimized},
                 {"AXFullScreen", window.full_screen}};
  const NodeId id = add_node(std::move(node));
  // The window goes last in AXWindows but first in z-order.
  z_.insert(z_.begin(), id);
  return id;
}

NodeId SimApplications::add_window(std::int32_t pid, const SimWindow& window) {
  std::lock_guard lock(mutex_);
  return add_window_locked(pid, window);
}

NodeId SimApplications::add_element(NodeId parent, const std::string& role,
                                    const std::map<std::string, os::AxValue>& attributes) {
  std::lock_guard lock(mutex_);
  auto found = nodes_.find(parent);
  if (found == nodes_.end()) return 0;
  Node node;
  node.kind = Kind::element;
  node.pid = found->second.pid;
  node.parent = parent;
  node.values = attributes;
  // The role argument overrides any "AXRole" given among the attributes.
  node.values["AXRole"] = role;
  return add_node(std::move(node));
}

void SimApplications::install_bundle(const SimBundle& bundle) {
  std::lock_guard lock(mutex_);
  bundles_.push_back(bundle);
}

void SimApplications::set_frontmost(std::optional<std::int32_t> pid) {
  std::lock_guard lock(mutex_);
  frontmost_ = pid;
}

void SimApplications::set_focused_element(std::optional<NodeId> node) {
  std::lock_guard lock(mutex_);
  focused_ = node;
}

void SimApplications::fail_application_element(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  failing_app_elements_.insert(pid);
}

void SimApplications::refuse_activation(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  refused_activations_.insert(pid);
}

void SimApplications::fail_copy(NodeId node, const std::string& attribute, os::AxError code) {
  std::lock_guard lock(mutex_);
  errors_[{node, Call::copy, attribute}] = code;
}

void SimApplications::fail_set(NodeId node, const std::string& attribute, os::AxError code) {
  std::lock_guard lock(mutex_);
  errors_[{node, Call::set, attribute}] = code;
}

void SimApplications::fail_action(NodeId node, const std::string& action, os::AxError code) {
  std::lock_guard lock(mutex_);
  errors_[{node, Call::perform, action}] = code;
}

std::optional<os::AxError> SimApplications::scripted_error(NodeId id, Call call,
                                                           const std::string& name) const {
  // Matches only the exact node, call kind and name, so a failure scripted for "AXSize" does not
  // affect "AXPosition".
  auto found = errors_.find({id, call, name});
  if (found == errors_.end()) return std::nullopt;
  return found->second;
}

NodeId SimApplications::app_node(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, node] : nodes_) {
    if (node.kind == Kind::application && node.pid == pid) return id;
  }
  return 0;
}

NodeId SimApplications::find_window(std::int32_t pid, std::uint32_t number) const {
  for (const auto& [id, node] : nodes_) {
    if (node.kind == Kind::window && node.pid == pid && node.number == number) return id;
  }
  return 0;
}

NodeId SimApplications::window_node(std::int32_t pid, std::uint32_t number) const {
  std::lock_guard lock(mutex_);
  return find_window(pid, number);
}

std::optional<SimWindow> SimApplications::window(std::int32_t pid, std::uint32_t number) const {
  std::lock_guard lock(mutex_);
  const NodeId id = find_window(pid, number);
  if (id == 0) return std::nullopt;
  const Node& node = nodes_.at(id);
  // at() relies on add_window_locked having set all of these attributes. fits keeps position, size
  // and the two flags at their types.
  auto value = [&](const char* name) { return node.values.at(name); };
  SimWindow window;
  window.number = node.number;
  // Title and role may have been set to non-text values, which leaves the defaults in place. The
  // result reflects sets made since the window was added.
  if (auto* text = std::get_if<std::string>(&node.values.at("AXTitle"))) window.title = *text;
  if (auto* text = std::get_if<std::string>(&node.values.at("AXRole"))) window.role = *text;
  const auto point = std::get<os::AxPoint>(value("AXPosition"));
  const auto size = std::get<os::AxSize>(value("AXSize"));
  window.frame = {point.x, point.y, size.width, size.height};
  window.minimized = std::get<bool>(value("AXMinimized"));
  window.full_screen = std::get<bool>(value("AXFullScreen"));
  return window;
}

std::optional<std::int32_t> SimApplications::pid_of_bundle(const std::string& bundle_id) const {
  std::lock_guard lock(mutex_);
  for (const SimApp& app : apps_) {
    if (app.bundle_id == bundle_id) return app.pid;
  }
  return std::nullopt;
}

std::optional<std::int32_t> SimApplications::frontmost_pid() const {
  std::lock_guard lock(mutex_);
  return frontmost_;
}

std::optional<NodeId> SimApplications::focused_element() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

std::vector<std::uint32_t> SimApplications::z_order() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> numbers;
  // Windows without a number appear as 0.
  for (NodeId id : z_) numbers.push_back(nodes_.at(id).number);
  return numbers;
}

std::vector<std::string> SimApplications::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void SimApplications::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

// --- Launching -------------------------------------------------------------------------------------

const SimBundle* SimApplications::bundle_by_id(const std::string& bundle_id) const {
  for (const SimBundle& bundle : bundles_) {
    if (bundle.bundle_id == bundle_id) return &bundle;
  }
  return nullptr;
}

std::int32_t SimApplications::next_pid() const {
  // Picks a pid above every running and launching one, with a floor of 1000. For example, own pid
  // 1 and apps 700 and 1200 give 1201. An empty desktop gives 1001.
  std::int32_t highest = std::max(own_pid_, 1000);
  for (const SimApp& app : apps_) highest = std::max(highest, app.pid);
  for (const Launch& launch : launches_) highest = std::max(highest, launch.pid);
  return highest + 1;
}

void SimApplications::start_launch(const SimBundle& bundle) {
  for (const SimApp& app : apps_) {
    // Does nothing while the bundle runs or while an earlier launch of it has not started. After
    // the app quits, it can be launched again.
    if (app.bundle_id == bundle.bundle_id) return;
  }
  for (const Launch& launch : launches_) {
    if (launch.bundle.bundle_id == bundle.bundle_id && !launch.started) return;
  }
  Launch launch;
  launch.bundle = bundle;
  launch.polls_left = bundle.polls_to_start;
  launch.pid = next_pid();
  launches_.push_back(std::move(launch));
}

void SimApplications::poll_launches() {
  for (Launch& launch : launches_) {
    if (launch.started) continue;
    // With polls_to_start 2, the first two running() calls count down and the third adds the
    // application.
    if (launch.polls_left > 0) {
      --launch.polls_left;
      continue;
    }
    launch.started = true;
    launch.started_at = clock_->now();
    apps_.push_back({launch.pid, launch.bundle.bundle_id, launch.bundle.name, os::ActivationPolicy::regular});
    Node node;
    node.kind = Kind::application;
    node.pid = launch.pid;
    add_node(std::move(node));
  }
}

void SimApplications::show_due_windows() {
  for (Launch& launch : launches_) {
    if (!launch.started || launch.window_shown || !launch.bundle.window) continue;
    // A launch that starts with zero delay shows its window in the same running() call, because
    // started_at equals now.
    if (clock_->now() < launch.started_at + launch.bundle.window_delay) continue;
    launch.window_shown = true;
    // If the application has quit, no window is added but the launch is still marked shown.
    add_window_locked(launch.pid, *launch.bundle.window);
  }
}

// --- Applications ----------------------------------------------------------------------------------

std::vector<os::RunningApplication> SimApplications::running() {
  std::lock_guard lock(mutex_);
  poll_launches();
  show_due_windows();
  std::vector<os::RunningApplication> list;
  for (const SimApp& app : apps_) list.push_back({app.pid, app.bundle_id, app.name, app.policy});
  return list;
}

std::optional<os::RunningApplication> SimApplications::frontmost() {
  std::lock_guard lock(mutex_);
  // A frontmost pid set by scripting that matches no running application also yields nothing.
  if (!frontmost_) return std::nullopt;
  for (const SimApp& app : apps_) {
    if (app.pid == *frontmost_) return os::RunningApplication{app.pid, app.bundle_id, app.name, app.policy};
  }
  return std::nullopt;
}

bool SimApplications::activate(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  // Journaled first, so refused and unknown pids are recorded as well.
  journal_.push_back("activate pid " + std::to_string(pid));
  if (refused_activations_.contains(pid)) return false;
  if (std::ranges::none_of(apps_, [&](const SimApp& app) { return app.pid == pid; })) return false;
  frontmost_ = pid;
  return true;
}

std::int32_t SimApplications::own_pid() {
  std::lock_guard lock(mutex_);
  return own_pid_;
}

std::optional<std::string> SimApplications::url_for_bundle_id(const std::string& bundle_id) {
  std::lock_guard lock(mutex_);
  const SimBundle* bundle = bundle_by_id(bundle_id);
  if (!bundle || !bundle->has_url) return std::nullopt;
  return "file:///Applications/" + bundle->bundle_id + ".app/";
}

bool SimApplications::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  for (const SimBundle& bundle : bundles_) {
    // The URL must equal the one url_for_bundle_id builds for the bundle, character for character.
    if (!bundle.has_url || url != "file:///Applications/" + bundle.bundle_id + ".app/") continue;
    if (bundle.open_url_fails) return false;
    // Reports success even when start_launch ignores the bundle because it is already running or
    // starting.
    start_launch(bundle);
    return true;
  }
  return false;
}

}  // namespace korvanta::sim
