#pragma once
// Accessibility access to other applications' windows: listing them, focusing one, moving and
// resizing one, and naming the frontmost application and its focused window. Windows are addressed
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

// Successful window frame changes since start (or since the diagnostic reset).
extern std::atomic<std::uint64_t> tile_set_frame_count;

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

}  // namespace korvanta
