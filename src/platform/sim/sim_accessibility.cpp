// The Accessibility side of the simulated applications: element references, attribute reads and
// writes, actions, and the journal of every change asked for.
#include <sstream>

#include "platform/sim/sim_applications.h"

namespace korvanta::sim {

namespace {

// Each element object carries only a node id; every call to element_for makes a fresh object, so
// identity is decided by comparing node ids in same_element, never by pointer.
struct SimElement final : os::ElementObject {
  explicit SimElement(NodeId id) : node(id) {}
  NodeId node;
};

// Maps a null element, or any element object not created here, to 0. No node has id 0 because ids
// start at 1, so such elements never resolve to a node.
NodeId node_id(const os::Element& element) {
  auto* sim = dynamic_cast<const SimElement*>(element.get());
  return sim ? sim->node : 0;
}

// Renders a value for journal lines, for example a point as "10,20", a size as "800x600" and text
// in double quotes. A list of elements is not expanded.
std::string describe(const os::AxValue& value) {
  std::ostringstream out;
  if (auto* flag = std::get_if<bool>(&value)) {
    out << (*flag ? "true" : "false");
  } else if (auto* number = std::get_if<double>(&value)) {
    out << *number;
  } else if (auto* text = std::get_if<std::string>(&value)) {
    out << '"' << *text << '"';
  } else if (auto* point = std::get_if<os::AxPoint>(&value)) {
    out << point->x << ',' << point->y;
  } else if (auto* size = std::get_if<os::AxSize>(&value)) {
    out << size->width << 'x' << size->height;
  } else if (auto* element = std::get_if<os::Element>(&value)) {
    out << "element " << node_id(*element);
  } else if (std::holds_alternative<std::vector<os::Element>>(value)) {
    out << "[elements]";
  } else {
    out << "nothing";
  }
  return out.str();
}

// The attributes whose values must have one type.
bool fits(const std::string& name, const os::AxValue& value) {
  // Attribute names not listed below accept a value of any type.
  if (name == "AXPosition") return std::holds_alternative<os::AxPoint>(value);
  if (name == "AXSize") return std::holds_alternative<os::AxSize>(value);
  if (name == "AXMinimized" || name == "AXFullScreen" || name == "AXFrontmost") {
    return std::holds_alternative<bool>(value);
  }
  if (name == "AXFocusedUIElement") return std::holds_alternative<os::Element>(value);
  return true;
}

}  // namespace

// Null for foreign elements, for the id-0 element and for nodes removed when their application
// quit.
const SimApplications::Node* SimApplications::node_of(const os::Element& element) const {
  auto found = nodes_.find(node_id(element));
  return found == nodes_.end() ? nullptr : &found->second;
}

// Does not check that the id exists; validity is decided later by node_of.
os::Element SimApplications::element_for(NodeId id) const {
  return std::make_shared<const SimElement>(id);
}

// Produces the element names used in journal lines. Ids with no node, including 0 and nodes of
// quit applications, fall back to "node N".
std::string SimApplications::label(NodeId id) const {
  auto found = nodes_.find(id);
  if (found == nodes_.end()) return "node " + std::to_string(id);
  switch (found->second.kind) {
    case Kind::window:
      return "cg " + std::to_string(found->second.number);
    case Kind::application:
      return "pid " + std::to_string(found->second.pid);
    case Kind::system:
      return "system";
    case Kind::element:
      break;
  }
  return "node " + std::to_string(id);
}

bool SimApplications::is_trusted() {
  std::lock_guard lock(mutex_);
  return trusted_;
}

os::Element SimApplications::application(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  // A scripted failure wins over a running application with this pid and yields a null element
  // rather than an invalid one.
  if (failing_app_elements_.contains(pid)) return nullptr;
  for (const auto& [id, node] : nodes_) {
    if (node.kind == Kind::application && node.pid == pid) return element_for(id);
  }
  // Like the system, an element for a pid that runs no application can be made; it answers nothing.
  return element_for(0);
}

os::Element SimApplications::system_wide() {
  std::lock_guard lock(mutex_);
  // The system-wide node is created on the first call and its id is reused afterwards.
  if (system_node_ == 0) {
    Node node;
    node.kind = Kind::system;
    system_node_ = add_node(std::move(node));
  }
  return element_for(system_node_);
}

std::expected<os::AxValue, os::AxError> SimApplications::copy_attribute(const os::Element& element,
                                                                        const std::string& name) {
  std::lock_guard lock(mutex_);
  // Lets a launched bundle's window appear once its delay has passed, even if running() has not
  // been called since.
  show_due_windows();
  const Node* node = node_of(element);
  if (!node) return std::unexpected(os::kAxInvalidElement);
  const NodeId id = node_id(element);
  // Scripted errors are checked after validity but before any built-in answer, so they can
  // override computed attributes like AXWindows.
  if (auto code = scripted_error(id, Call::copy, name)) return std::unexpected(*code);

  auto elements_of = [&](const std::vector<NodeId>& ids) {
    std::vector<os::Element> list;
    for (NodeId child : ids) list.push_back(element_for(child));
    return list;
  };
  if (name == "AXWindows") {
    if (node->kind != Kind::application) return std::unexpected(os::kAxAttributeUnsupported);
    return elements_of(node->children);
  }
  if (name == "AXChildren") return elements_of(node->children);
  if (name == "AXParent") {
    if (node->parent == 0) return std::unexpected(os::kAxNoValue);
    return element_for(node->parent);
  }
  if (name == "AXFocusedWindow" || name == "AXMainWindow") {
    if (node->kind != Kind::application) return std::unexpected(os::kAxAttributeUnsupported);
    // Answers with the first of the application's windows in z-order, so an AXRaise on another of
    // its windows changes this answer.
    for (NodeId window : z_) {
      if (nodes_.at(window).pid == node->pid) return element_for(window);
    }
    return std::unexpected(os::kAxNoValue);
  }
  if (name == "AXFocusedUIElement") {
    if (!focused_ || !nodes_.contains(*focused_)) return std::unexpected(os::kAxNoValue);
    // Only application nodes filter by pid. The system-wide element, windows and plain elements
    // report the focused element whatever its owner.
    if (node->kind == Kind::application && nodes_.at(*focused_).pid != node->pid) {
      return std::unexpected(os::kAxNoValue);
    }
    return element_for(*focused_);
  }
  // AXFrontmost is computed for applications. On other nodes it falls through to the stored
  // values.
  if (name == "AXFrontmost" && node->kind == Kind::application) return frontmost_ == node->pid;
  if (name == "AXRole" && node->kind == Kind::application) return std::string("AXApplication");
  if (name == "AXRole" && node->kind == Kind::system) return std::string("AXSystemWide");
  auto found = node->values.find(name);
  if (found == node->values.end()) return std::unexpected(os::kAxNoValue);
  return found->second;
}

os::AxError SimApplications::set_attribute(const os::Element& element, const std::string& name,
                                           const os::AxValue& value) {
  std::lock_guard lock(mutex_);
  const NodeId id = node_id(element);
  // Journals before any check, so refused and failing calls are recorded too.
  journal_.push_back("set " + label(id) + " " + name + " " + describe(value));
  auto found = nodes_.find(id);
  if (found == nodes_.end()) return os::kAxInvalidElement;
  if (auto code = scripted_error(id, Call::set, name)) return *code;
  if (!fits(name, value)) return os::kAxIllegalArgument;
  Node& node = found->second;
  if (name == "AXFrontmost") {
    if (node.kind != Kind::application) return os::kAxAttributeUnsupported;
    // Setting false leaves the frontmost application unchanged.
    if (std::get<bool>(value)) frontmost_ = node.pid;
    return os::kAxSuccess;
  }
  if (name == "AXFocusedUIElement") {
    const NodeId target = node_id(std::get<os::Element>(value));
    // Focus is a single global value: setting it through any node moves it, provided the target
    // node exists.
    if (!nodes_.contains(target)) return os::kAxIllegalArgument;
    focused_ = target;
    return os::kAxSuccess;
  }
  // Any other name is stored as given, including names no built-in answer reads.
  node.values[name] = value;
  return os::kAxSuccess;
}

os::AxError SimApplications::perform_action(const os::Element& element, const std::string& action) {
  std::lock_guard lock(mutex_);
  const NodeId id = node_id(element);
  journal_.push_back("perform " + label(id) + " " + action);
  auto found = nodes_.find(id);
  if (found == nodes_.end()) return os::kAxInvalidElement;
  if (auto code = scripted_error(id, Call::perform, action)) return *code;
  // Only AXRaise on a window succeeds. It moves the window to the front of z-order without
  // changing the frontmost application or the AXWindows order.
  if (action != "AXRaise" || found->second.kind != Kind::window) return os::kAxActionUnsupported;
  std::erase(z_, id);
  z_.insert(z_.begin(), id);
  return os::kAxSuccess;
}

std::expected<std::int32_t, os::AxError> SimApplications::pid_of(const os::Element& element) {
  std::lock_guard lock(mutex_);
  const Node* node = node_of(element);
  if (!node) return std::unexpected(os::kAxInvalidElement);
  // Plain elements report the pid inherited from their parent when they were added.
  if (node->kind == Kind::system) return std::unexpected(os::kAxIllegalArgument);
  return node->pid;
}

std::uint32_t SimApplications::window_number(const os::Element& element) {
  std::lock_guard lock(mutex_);
  const Node* node = node_of(element);
  if (!node || node->kind != Kind::window) return 0;
  // Windows without a number and non-window elements both answer 0.
  return node->number;
}

bool SimApplications::same_element(const os::Element& a, const os::Element& b) {
  // Reads only the element objects, so it takes no lock. Two unresolvable elements are never the
  // same.
  return node_id(a) != 0 && node_id(a) == node_id(b);
}

}  // namespace korvanta::sim
