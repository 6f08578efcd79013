#pragma once
// The workspace model: a plain tree of values. A Workspace holds one Screen per display; a Screen
// holds the live layers of the Space shown on it plus one stored Desktop per Space it has seen; a
// Layer is a named arrangement of Sections; a Section holds the windows assigned to it.
// Copying a record copies its whole subtree, identifiers included.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta {

struct AppInstance {
  std::string id;
  std::string bundle_id;
  std::string name;
  std::optional<std::int32_t> pid;  // absent when no process id was recorded
  std::uint32_t window_index = 0;   // position among the application's windows when assigned
  std::string window_title;
  std::uint32_t cg_window_id = 0;  // window-server number; 0 means none
  std::uint8_t shortcut_key = 0;   // the window's number inside its section, 1 to 9
  friend bool operator==(const AppInstance&, const AppInstance&) = default;
};

struct Section {
  std::string id;
  std::string name;
  std::uint8_t shortcut_key = 0;  // 1 to 9
  double x = 0;                   // global coordinates, not relative to the screen
  double y = 0;
  double width = 0;
  double height = 0;
  std::vector<AppInstance> apps;  // in assignment order
  friend bool operator==(const Section&, const Section&) = default;
};

struct Layer {
  std::string id;
  std::string name;
  std::size_t index = 0;  // equals the layer's position in its list
  std::vector<Section> sections;
  friend bool operator==(const Layer&, const Layer&) = default;
};

// The layer set a screen keeps for one Space; space_uuid "" is a set not yet bound to a Space.
struct Desktop {
  std::string space_uuid;
  std::vector<Layer> layers;
  std::size_t active_layer = 0;
  bool layout_setup_done = false;
  friend bool operator==(const Desktop&, const Desktop&) = default;
};

struct Screen {
  std::string id;
  std::string name;
  std::uint32_t display_index = 0;  // the only link between a screen and a display
  double x = 0;                     // the display's visible frame when last fitted
  double y = 0;
  double width = 0;
  double height = 0;
  std::vector<Layer> layers;  // live layers of the Space named by active_space_uuid
  std::size_t active_layer = 0;
  std::vector<Desktop> desktops;
  std::string active_space_uuid;  // "" while not bound to a Space
  bool layout_setup_done = false;
  friend bool operator==(const Screen&, const Screen&) = default;
};

struct Workspace {
  std::string id;
  std::string name;
  std::vector<Screen> screens;
  bool intercept_cmd_tab = false;
  bool layout_setup_done = false;  // recomputed on every save and Space switch, never set directly
  friend bool operator==(const Workspace&, const Workspace&) = default;
};

}  // namespace korvanta
