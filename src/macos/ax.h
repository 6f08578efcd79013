#pragma once
// Accessibility access to other applications' windows: listing them, focusing one, moving and
// resizing one, naming the frontmost application and its focused window, and recording the element
// that has the keyboard focus so that it can be given the focus again later. Windows are addressed
// by owning pid plus window-server number, never by position in a list. Every call blocks while the
// target application answers and takes no lock of its own.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/os/accessibility.h"
#include "platform/os/applications.h"
#include "util/result.h"

namespace korvanta {

// Our own bundle id: windows of this program are never listed.
inline constexpr const char* kOwnBundleId = "app.korvanta.desktop";

// Successful window frame changes are counted into `counter` (the event tap's
// `tile_set_frame_count`) while this lives; with none installed they are not counted. The process
// owner installs its own for its whole life.
class ScopedFrameCounter {
 public:
  explicit ScopedFrameCounter(std::atomic<std::uint64_t>& counter);
  ~ScopedFrameCounter();
  ScopedFrameCounter(const ScopedFrameCounter&) = delete;
  ScopedFrameCounter& operator=(const ScopedFrameCounter&) = delete;

 private:
  std::atomic<std::uint64_t>* previous_;
};

struct OpenWindow {
  std::int32_t pid = 0;
  std::string bundle_id;  // never empty
  std::string app_name;   // "" when the application has no name
  std::string title;      // "" when the window has none
  std::uint32_t window_index = 0;  // among this listing's windows of the same application
  std::uint32_t cg_window_id = 0;  // never 0
  double x = 0;  // global top-left coordinates; 0 when unreadable
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const OpenWindow&, const OpenWindow&) = default;
};
void to_json(nlohmann::json& json, const OpenWindow& window);
void to_json(nlohmann::ordered_json& json, const OpenWindow& window);

struct FrontmostApp {
  std::string bundle_id;  // may be empty
  std::string app_name;   // "app" when the application has no name
  std::int32_t pid = 0;
  friend bool operator==(const FrontmostApp&, const FrontmostApp&) = default;
};

struct FrontmostWindow {
  std::string bundle_id;
  std::string app_name;
  std::int32_t pid = 0;
  std::uint32_t cg_window_id = 0;  // never 0
  friend bool operator==(const FrontmostWindow&, const FrontmostWindow&) = default;
};

// The standard windows of every running regular application except this program, applications in
// the system's order and windows in AXWindows order. An application whose windows cannot be read is
// left out silently.
Result<std::vector<OpenWindow>> list_open_windows();
// Raises the window and activates its application.
Status focus_window(std::int32_t pid, std::uint32_t cg_window_id);
// Leaves full screen, restores from the Dock, then moves and resizes the window.
Status set_window_frame(std::int32_t pid, std::uint32_t cg_window_id, double x, double y, double width,
                        double height);

std::vector<os::RunningApplication> running_applications();
// (bundle id, localized name), each empty when the application has none.
std::pair<std::string, std::string> app_identity(const os::RunningApplication& application);
Result<FrontmostApp> frontmost_app();
Result<FrontmostWindow> frontmost_focused_window();

// An element of AXWindows whose role is absent, empty or AXWindow, and which is minimised or at
// least 1 by 1.
bool is_standard_window(const os::Element& window);
// The attribute's value when it is a string; none for an absent attribute, an error or another type.
std::optional<std::string> ax_string_attribute(const os::Element& element, const std::string& name);
bool ax_is_minimized(const os::Element& element);
std::optional<os::AxSize> ax_window_size(const os::Element& element);

// One element on the way from a window down to the focused element. Texts are "" when absent.
struct FocusNode {
  std::string role;
  std::string title;
  std::string identifier;
  std::uint32_t child_index = 0;  // position in its parent's AXChildren; 0 when not found there
  friend bool operator==(const FocusNode&, const FocusNode&) = default;
};

// The element that had the keyboard focus, as texts and numbers only, so it never goes stale in a
// harmful way: a snapshot that no longer matches simply restores nothing.
struct FocusSnapshot {
  std::int32_t pid = 0;
  std::uint32_t window_index = 0;  // among the application's standard windows, from 0
  std::vector<FocusNode> path;     // 1 to 63 nodes, the window's child first
  friend bool operator==(const FocusSnapshot&, const FocusSnapshot&) = default;
};

// The most nodes a focus path holds: a deeper chain, or one that never reaches a window, gives none.
inline constexpr std::size_t kMaxFocusPath = 63;

// The focused element of another application, walked up to its window, sheet or drawer. None when
// Accessibility is not granted, nothing has the focus, the focus is in this program, on a window
// itself, or too deep.
std::optional<FocusSnapshot> capture_focus_snapshot();
// The window's title ("" when absent) and its position among the application's standard windows:
// found by identity, else the first standard window with the same title, else 0.
std::pair<std::string, std::uint32_t> window_title_and_index(std::int32_t pid, const os::Element& window);
// Gives the focus back to the recorded element when it can still be found; silent otherwise. After
// a successful restore it pauses 30 ms so that the focus settles.
void restore_focus_snapshot(const FocusSnapshot& snapshot);
// Walks the path down from `window` (by child position, falling back to role, identifier and
// title) and focuses the element found. False when the path no longer matches or the focus change
// is refused.
bool restore_focus_path(const FocusSnapshot& snapshot, const os::Element& application, const os::Element& window);

}  // namespace korvanta
