/*
 * Reads and changes other applications' windows through the platform's Accessibility interface,
 * which every helper reaches through ax(). Listing walks the running regular applications and
 * their AXWindows and keeps standard windows with a nonzero window-server number. Focusing and
 * framing first find the window by pid and number through application_and_window, then act on it.
 * A successful frame change bumps whichever counter a ScopedFrameCounter has placed in the
 * file-wide atomic pointer. Focus capture climbs from the system-wide focused element through
 * AXParent to a window, sheet or drawer, recording each step, and restoring walks that path back
 * down from the window at the recorded index.
 */
#include "macos/ax.h"

#include <algorithm>
#include <chrono>

#include "platform/os/platform.h"
#include "util/log.h"

namespace korvanta {

namespace {
// Where frame changes are counted; none when no counter is installed.
std::atomic<std::atomic<std::uint64_t>*> frame_counter{nullptr};
}  // namespace

// Installs `counter` and keeps the pointer it replaced. The destructor puts that pointer back, so
// nested instances unwind to the outer counter only when they are destroyed in reverse order of
// construction.
ScopedFrameCounter::ScopedFrameCounter(std::atomic<std::uint64_t>& counter)
    : previous_(frame_counter.exchange(&counter)) {}

ScopedFrameCounter::~ScopedFrameCounter() { frame_counter.store(previous_); }

namespace {

// Log target for the warnings and debug messages written here.
constexpr const char* kTarget = "korvanta_lib::platform::macos::ax";

// Dereferences the platform's accessibility service on every call, so each helper below goes
// through whatever service the platform holds at that moment.
os::Accessibility& ax() { return *os::platform().accessibility; }

std::string pid_text(std::int32_t pid) { return std::to_string(pid); }

// Shared by both JSON flavours so they carry the same fields. Resetting to an empty object first
// drops any earlier content, and in ordered_json the keys keep the order of the assignments below.
template <class Json>
void write_open_window(Json& json, const OpenWindow& window) {
  json = Json::object();
  json["pid"] = window.pid;
  json["bundle_id"] = window.bundle_id;
  json["app_name"] = window.app_name;
  json["title"] = window.title;
  json["window_index"] = window.window_index;
  json["cg_window_id"] = window.cg_window_id;
  json["x"] = window.x;
  json["y"] = window.y;
  json["width"] = window.width;
  json["height"] = window.height;
}

// None when the attribute cannot be read or holds something other than a point.
std::optional<os::AxPoint> ax_window_position(const os::Element& element) {
  auto value = ax().copy_attribute(element, "AXPosition");
  if (!value) return std::nullopt;
  if (auto* point = std::get_if<os::AxPoint>(&*value)) return *point;
  return std::nullopt;
}

// False for an absent attribute, a read error or a value that is not a boolean, so a missing flag
// reads as off.
bool ax_bool_is_true(const os::Element& element, const char* name) {
  auto value = ax().copy_attribute(element, name);
  if (!value) return false;
  auto* flag = std::get_if<bool>(&*value);
  return flag && *flag;
}

// AXWindows of an application, or the error code (success when the value is not an array).
std::expected<std::vector<os::Element>, os::AxError> copy_windows(const os::Element& application) {
  auto value = ax().copy_attribute(application, "AXWindows");
  if (!value) return std::unexpected(value.error());
  auto* list = std::get_if<std::vector<os::Element>>(&*value);
  // A non-array value still counts as a failure but carries kAxSuccess, so find_standard_window
  // reports it with that code in its message.
  if (!list) return std::unexpected(os::kAxSuccess);
  return std::move(*list);
}

// The first standard window of the application whose number is `cg`, with the messages shared by
// focusing and moving a window.
Result<os::Element> find_standard_window(const os::Element& application, std::int32_t pid,
                                         std::uint32_t cg) {
  auto windows = copy_windows(application);
  if (!windows) {
    return fail("Cannot read AXWindows for pid " + pid_text(pid) + " (AXError " +
                std::to_string(windows.error()) +
                "). Grant Accessibility permission to Korvanta in System Settings > Privacy & Security > "
                "Accessibility.");
  }
  // An empty list gets its own message, separate from a list where no window matches.
  if (windows->empty()) return fail("No windows for pid " + pid_text(pid));
  for (const os::Element& window : *windows) {
    // Both the number and standardness must match; a minimised window with that number qualifies
    // whatever its size.
    if (ax().window_number(window) == cg && is_standard_window(window)) return window;
  }
  return fail("No window with cg_window_id " + std::to_string(cg) + " for pid " + pid_text(pid));
}

// The application element and the addressed window, or the message that says why not.
Result<std::pair<os::Element, os::Element>> application_and_window(std::int32_t pid, std::uint32_t cg) {
  os::Element application = ax().application(pid);
  // A null application element ends the lookup before AXWindows is read.
  if (!application) return fail("AXUIElementCreateApplication failed for pid " + pid_text(pid));
  auto window = find_standard_window(application, pid, cg);
  RETURN_IF_FAILED(window);
  return std::pair{application, *window};
}

Status raise_and_activate_window(const os::Element& application, const os::Element& window,
                                 std::int32_t pid, std::uint32_t cg) {
  // A refused AXRaise is only logged; the method still tries to bring the application forward.
  if (os::AxError code = ax().perform_action(window, "AXRaise"); code != os::kAxSuccess) {
    log::warn(kTarget, "AXRaise failed for pid " + pid_text(pid) + " cg " + std::to_string(cg) + ": " +
                           std::to_string(code));
  }
  // The result of setting AXFrontmost is ignored; success is decided by the activation below.
  ax().set_attribute(application, "AXFrontmost", true);
  for (const os::RunningApplication& running : running_applications()) {
    // Activation is tried only for a pid found among the running applications, and the first match
    // alone decides the result.
    if (running.pid != pid) continue;
    if (!os::platform().applications->activate(pid)) return fail("activateWithOptions failed for pid " + pid_text(pid));
    return {};
  }
  return fail("No running application with pid " + pid_text(pid));
}

// One pass sets the size, then the position; both are always tried. The size's error wins.
os::AxError set_frame_once(const os::Element& window, double x, double y, double width, double height) {
  const os::AxError size = ax().set_attribute(window, "AXSize", os::AxSize{width, height});
  const os::AxError position = ax().set_attribute(window, "AXPosition", os::AxPoint{x, y});
  return size != os::kAxSuccess ? size : position;
}

// Some applications settle a new frame only on a second identical request.
os::AxError set_frame(const os::Element& window, double x, double y, double width, double height) {
  const os::AxError first = set_frame_once(window, x, y, width, height);
  // A failed first pass is returned at once, so the second pass runs only after a full success and
  // its code becomes the answer.
  if (first != os::kAxSuccess) return first;
  return set_frame_once(window, x, y, width, height);
}

Status apply_window_frame(const os::Element& window, std::int32_t pid, std::uint32_t cg, double x, double y,
                          double width, double height) {
  // Full screen is left first, with the result ignored, since a full-screen window keeps its own
  // frame.
  if (ax_bool_is_true(window, "AXFullScreen")) ax().set_attribute(window, "AXFullScreen", false);
  if (ax_is_minimized(window)) {
    // Placed while still in the Dock, so that it is restored straight into its frame.
    set_frame(window, x, y, width, height);
    ax().set_attribute(window, "AXMinimized", false);
  }
  if (os::AxError code = set_frame(window, x, y, width, height); code != os::kAxSuccess) {
    return fail("Failed to set frame for pid " + pid_text(pid) + " cg " + std::to_string(cg) + " (AXError " +
                std::to_string(code) + ")");
  }
  // Only a successful change is counted, and the pointer is loaded each time, so a counter
  // installed or removed meanwhile is respected.
  if (std::atomic<std::uint64_t>* counter = frame_counter.load()) counter->fetch_add(1);
  return {};
}

// Returns 0 when the attribute is unreadable, not an element, or a null element; callers treat 0
// as "none found".
std::uint32_t window_number_of(const os::Element& application, const char* attribute) {
  auto value = ax().copy_attribute(application, attribute);
  if (!value) return 0;
  auto* window = std::get_if<os::Element>(&*value);
  return window && *window ? ax().window_number(*window) : 0;
}

}  // namespace

void to_json(nlohmann::json& json, const OpenWindow& window) { write_open_window(json, window); }
void to_json(nlohmann::ordered_json& json, const OpenWindow& window) { write_open_window(json, window); }

// Used both here and by other callers; absent, failing and non-string values all collapse to none.
std::optional<std::string> ax_string_attribute(const os::Element& element, const std::string& name) {
  auto value = ax().copy_attribute(element, name);
  if (!value) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&*value)) return *text;
  return std::nullopt;
}

bool ax_is_minimized(const os::Element& element) { return ax_bool_is_true(element, "AXMinimized"); }

std::optional<os::AxSize> ax_window_size(const os::Element& element) {
  auto value = ax().copy_attribute(element, "AXSize");
  if (!value) return std::nullopt;
  if (auto* size = std::get_if<os::AxSize>(&*value)) return *size;
  return std::nullopt;
}

bool is_standard_window(const os::Element& window) {
  const auto role = ax_string_attribute(window, "AXRole");
  // An absent or empty role is accepted; only a different, non-empty role rejects the window.
  if (role && !role->empty() && *role != "AXWindow") return false;
  // A minimised window passes before its size is read.
  if (ax_is_minimized(window)) return true;
  const auto size = ax_window_size(window);
  // An unreadable size fails; a size of 0 by 200 fails as well.
  return size && size->width >= 1 && size->height >= 1;
}

std::vector<os::RunningApplication> running_applications() { return os::platform().applications->running(); }

std::pair<std::string, std::string> app_identity(const os::RunningApplication& application) {
  return {application.bundle_id, application.name};
}

Result<std::vector<OpenWindow>> list_open_windows() {
  // Checked first, so without permission the listing fails as a whole instead of coming back
  // empty.
  if (!ax().is_trusted()) {
    return fail(
        "Accessibility permission required. Open System Settings > Privacy & Security > Accessibility and "
        "enable Korvanta.");
  }
  std::vector<OpenWindow> listed;
  for (const os::RunningApplication& running : running_applications()) {
    // Only regular applications count; accessory and background ones are skipped.
    if (running.policy != os::ActivationPolicy::regular) continue;
    const auto [bundle_id, app_name] = app_identity(running);
    // An application without a bundle id is skipped, so every listed window has a non-empty
    // bundle_id.
    if (bundle_id.empty() || bundle_id == kOwnBundleId) continue;
    os::Element application = ax().application(running.pid);
    if (!application) continue;
    auto windows = copy_windows(application);
    // An application whose windows cannot be read is skipped without a message.
    if (!windows) continue;
    // The index counts only windows that are kept: for AXWindows [standard with number 0, standard
    // 42, standard 43] the kept windows get indices 0 and 1.
    std::uint32_t index = 0;
    for (const os::Element& window : *windows) {
      if (!is_standard_window(window)) continue;
      const std::uint32_t number = ax().window_number(window);
      if (number == 0) continue;
      // An unreadable position or size becomes 0, 0.
      const auto position = ax_window_position(window).value_or(os::AxPoint{});
      const auto size = ax_window_size(window).value_or(os::AxSize{});
      listed.push_back({running.pid, bundle_id, app_name, ax_string_attribute(window, "AXTitle").value_or(""),
                        index++, number, position.x, position.y, size.width, size.height});
    }
  }
  return listed;
}

Status focus_window(std::int32_t pid, std::uint32_t cg_window_id) {
  if (!ax().is_trusted()) return fail("Accessibility permission required to focus windows.");
  // A zero number is refused here, before any window lookup.
  if (cg_window_id == 0) return fail("cg_window_id required to address a window for pid " + pid_text(pid));
  auto found = application_and_window(pid, cg_window_id);
  RETURN_IF_FAILED(found);
  return raise_and_activate_window(found->first, found->second, pid, cg_window_id);
}

Status set_window_frame(std::int32_t pid, std::uint32_t cg_window_id, double x, double y, double width,
                        double height) {
  if (!ax().is_trusted()) return fail("Accessibility permission required to resize windows.");
  auto found = application_and_window(pid, cg_window_id);
  RETURN_IF_FAILED(found);
  return apply_window_frame(found->second, pid, cg_window_id, x, y, width, height);
}

Result<FrontmostApp> frontmost_app() {
  os::Applications& applications = *os::platform().applications;
  const std::int32_t own = applications.own_pid();
  auto answer = [](const os::RunningApplication& running) {
    auto [bundle_id, app_name] = app_identity(running);
    // An empty name becomes "app"; an empty bundle id is kept as it is.
    return FrontmostApp{bundle_id, app_name.empty() ? "app" : app_name, running.pid};
  };
  // The system's frontmost application wins unless it is this program.
  if (auto front = applications.frontmost(); front && front->pid != own) return answer(*front);
  // Otherwise the first regular application in the system's order that is not this program is
  // used.
  for (const os::RunningApplication& running : running_applications()) {
    if (running.pid != own && running.policy == os::ActivationPolicy::regular) return answer(running);
  }
  return fail("No frontmost application");
}

Result<FrontmostWindow> frontmost_focused_window() {
  auto app = frontmost_app();
  RETURN_IF_FAILED(app);
  std::uint32_t number = 0;
  // Without permission the number stays 0 and the call fails below.
  if (ax().is_trusted()) {
    if (os::Element application = ax().application(app->pid)) {
      number = window_number_of(application, "AXFocusedWindow");
      // Falls back from the focused window to the main window, then to the first standard window
      // with a nonzero number.
      if (number == 0) number = window_number_of(application, "AXMainWindow");
      if (number == 0) {
        auto windows = copy_windows(application).value_or(std::vector<os::Element>{});
        for (const os::Element& window : windows) {
          if (!is_standard_window(window)) continue;
          number = ax().window_number(window);
          if (number != 0) break;
        }
      }
    }
  }
  if (number == 0) return fail("cg_window_id required to assign frontmost pid " + pid_text(app->pid));
  return FrontmostWindow{app->bundle_id, app->app_name, app->pid, number};
}

namespace {

// The pause after a restored focus, so that it settles before the caller goes on.
constexpr std::chrono::milliseconds kFocusSettle{30};

std::optional<os::Element> ax_element_attribute(const os::Element& element, const char* name) {
  auto value = ax().copy_attribute(element, name);
  if (!value) return std::nullopt;
  auto* found = std::get_if<os::Element>(&*value);
  // A null element is treated like an absent attribute.
  if (!found || !*found) return std::nullopt;
  return *found;
}

std::optional<std::vector<os::Element>> ax_children(const os::Element& element) {
  auto value = ax().copy_attribute(element, "AXChildren");
  if (!value) return std::nullopt;
  auto* list = std::get_if<std::vector<os::Element>>(&*value);
  if (!list) return std::nullopt;
  return std::move(*list);
}

std::string text_of(const os::Element& element, const char* name) {
  return ax_string_attribute(element, name).value_or("");
}

// The roles that end the upward walk from the focused element.
bool is_window_like(const std::string& role) {
  return role == "AXWindow" || role == "AXSheet" || role == "AXDrawer";
}

std::uint32_t position_among(const std::vector<os::Element>& children, const os::Element& element) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (ax().same_element(children[i], element)) return static_cast<std::uint32_t>(i);
  }
  // Not found reads as position 0, the same as the first child; matching_child still checks the
  // role there.
  return 0;
}

// Same filter and order as the counting in window_title_and_index, so an index from one addresses
// the same window in the other.
std::vector<os::Element> standard_windows(const os::Element& application) {
  std::vector<os::Element> standard;
  for (const os::Element& window : copy_windows(application).value_or(std::vector<os::Element>{})) {
    if (is_standard_window(window)) standard.push_back(window);
  }
  return standard;
}

// The child that a path node names: the one at its recorded position when the role still fits,
// else the first child with its role, identifier and title.
std::optional<os::Element> matching_child(const std::vector<os::Element>& children, const FocusNode& node) {
  // Worked case: node {role "AXButton", title "OK", identifier "", index 3} with two children
  // skips the position and takes the first AXButton titled "OK".
  if (node.child_index < children.size()) {
    const os::Element& at = children[node.child_index];
    if (node.role.empty() || text_of(at, "AXRole") == node.role) return at;
  }
  for (const os::Element& child : children) {
    // The fallback needs the exact role, even an empty one; identifier and title are compared only
    // when recorded non-empty.
    if (text_of(child, "AXRole") != node.role) continue;
    if (!node.identifier.empty() && text_of(child, "AXIdentifier") != node.identifier) continue;
    if (!node.title.empty() && text_of(child, "AXTitle") != node.title) continue;
    return child;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FocusSnapshot> capture_focus_snapshot() {
  if (!ax().is_trusted()) return std::nullopt;
  os::Element system = ax().system_wide();
  if (!system) return std::nullopt;
  auto focused = ax_element_attribute(system, "AXFocusedUIElement");
  if (!focused) return std::nullopt;
  auto pid = ax().pid_of(*focused);
  // An unknown pid, a non-positive one or this program's own gives no snapshot.
  if (!pid || *pid <= 0 || *pid == os::platform().applications->own_pid()) return std::nullopt;

  std::vector<FocusNode> nodes;
  os::Element current = *focused;
  // Each read asks the other application, on the tap thread: every attribute is read once.
  std::string role = text_of(current, "AXRole");
  // If the focused element is itself window-like the loop never runs, and the empty path gives
  // none below.
  while (!is_window_like(role)) {
    auto parent = ax_element_attribute(current, "AXParent");
    if (!parent) return std::nullopt;
    auto siblings = ax_children(*parent);
    nodes.push_back({std::move(role), text_of(current, "AXTitle"), text_of(current, "AXIdentifier"),
                     siblings ? position_among(*siblings, current) : 0});
    // Checked after adding, so 63 nodes are kept and a 64th ends the capture with none.
    if (nodes.size() > kMaxFocusPath) return std::nullopt;
    current = *parent;
    role = text_of(current, "AXRole");
  }
  if (nodes.empty()) return std::nullopt;
  // Nodes were collected from the focused element upward; reversing puts the window's child first,
  // as restoring walks down.
  std::reverse(nodes.begin(), nodes.end());
  // Only the index is kept; the title is dropped.
  return FocusSnapshot{*pid, window_title_and_index(*pid, current).second, std::move(nodes)};
}

std::pair<std::string, std::uint32_t> window_title_and_index(std::int32_t pid, const os::Element& window) {
  std::string title = text_of(window, "AXTitle");
  os::Element application = ax().application(pid);
  if (!application) return {title, 0};
  auto windows = copy_windows(application);
  if (!windows) return {title, 0};
  std::uint32_t counter = 0;
  std::optional<std::uint32_t> same_title;
  for (const os::Element& candidate : *windows) {
    if (!is_standard_window(candidate)) continue;
    // An identity match returns the count of standard windows seen before it.
    if (ax().same_element(candidate, window)) return {title, counter};
    // The first standard window with the same title is remembered, used only when no identity
    // match is found.
    if (!same_title && text_of(candidate, "AXTitle") == title) same_title = counter;
    ++counter;
  }
  return {title, same_title.value_or(0)};
}

void restore_focus_snapshot(const FocusSnapshot& snapshot) {
  if (snapshot.path.empty() || !ax().is_trusted()) return;
  os::Element application = ax().application(snapshot.pid);
  if (!application) return;
  const std::vector<os::Element> windows = standard_windows(application);
  // A window index past the application's current standard windows restores nothing.
  if (snapshot.window_index >= windows.size()) return;
  if (restore_focus_path(snapshot, application, windows[snapshot.window_index])) {
    os::platform().clock->sleep_for(kFocusSettle);
  }
}

bool restore_focus_path(const FocusSnapshot& snapshot, const os::Element& application, const os::Element& window) {
  os::Element current = window;
  for (const FocusNode& node : snapshot.path) {
    auto children = ax_children(current);
    if (!children) return false;
    auto match = matching_child(*children, node);
    if (!match) return false;
    current = *match;
  }
  // The focus is set on the application element, with the found element as the value, not on the
  // window.
  const os::AxError code = ax().set_attribute(application, "AXFocusedUIElement", current);
  if (code == os::kAxSuccess) return true;
  // A refusal is only logged at debug level, and the caller sees false.
  log::debug(kTarget, "AXFocusedUIElement restore failed for pid " + pid_text(snapshot.pid) + " (AXError " +
                          std::to_string(code) + ")");
  return false;
}

}  // namespace korvanta
