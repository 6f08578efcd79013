/*
 * Builds fresh layouts from the outside in: default_workspace makes one default screen per
 * display, each default screen wraps one default desktop, and each default desktop holds one layer
 * of side-by-side columns. Identifiers come from new_uuid in a fixed order, inner objects before
 * outer ones.
 */
#include "state/defaults.h"

#include <cmath>

#include "util/uuid.h"

namespace korvanta {

namespace {

int column_count(double width, double height) {
  const double w = std::fabs(width);
  // Absolute sizes are used, and the height is floored at 1 so a zero height cannot divide by
  // zero. Example: 1920 x 1080 gives 1.78 and two columns; 3440 x 1440 gives three, since 3440 is
  // at least 3000.
  if (w >= 3000.0 || w / std::max(std::fabs(height), 1.0) >= 2.8) return 3;
  return 2;
}

}  // namespace

Desktop default_desktop(const std::string& space_uuid, const Frame& frame) {
  const int columns = column_count(frame.width, frame.height);
  // Widths are floored and the last column absorbs the rest. Example: 3440 in three gives 1146,
  // 1146 and 3440 - 2292 = 1148.
  const double column_width = std::floor(frame.width / columns);
  Layer layer;
  for (int i = 0; i < columns; ++i) {
    Section section;
    section.id = new_uuid();
    section.name = "Column " + std::to_string(i + 1);
    // Shortcut keys run from 1 up to the column count.
    section.shortcut_key = static_cast<std::uint8_t>(i + 1);
    section.x = frame.x + column_width * i;
    section.y = frame.y;
    section.width = i + 1 < columns ? column_width : frame.width - column_width * (columns - 1);
    section.height = frame.height;
    layer.sections.push_back(std::move(section));
  }
  // The layer's id is made after its sections'.
  layer.id = new_uuid();
  layer.name = "Layer 1";
  layer.index = 0;

  Desktop desktop;
  desktop.space_uuid = space_uuid;
  desktop.layers.push_back(std::move(layer));
  desktop.active_layer = 0;
  desktop.layout_setup_done = false;
  return desktop;
}

Screen default_screen(std::uint32_t display_index, const std::string& name, const Frame& frame) {
  Desktop desktop = default_desktop("", frame);
  Screen screen;
  screen.id = new_uuid();  // after the desktop's
  screen.name = name;
  screen.display_index = display_index;
  screen.x = frame.x;
  screen.y = frame.y;
  screen.width = frame.width;
  screen.height = frame.height;
  // The live layers are copied before the desktop is moved in, so the screen and its desktop hold
  // separate copies.
  screen.layers = desktop.layers;
  screen.active_layer = desktop.active_layer;
  screen.desktops.push_back(std::move(desktop));
  screen.active_space_uuid = "";
  screen.layout_setup_done = false;
  return screen;
}

Workspace default_workspace(const std::vector<DisplayInfo>& displays) {
  Workspace workspace;
  for (const DisplayInfo& display : displays) {
    workspace.screens.push_back(default_screen(
        display.index, display.name, Frame{display.x, display.y, display.width, display.height}));
  }
  // The fallback screen is used only when the display list is empty.
  if (displays.empty()) workspace.screens.push_back(default_screen(0, "Main", Frame{0, 0, 1920, 1080}));
  workspace.id = new_uuid();  // after the screens'
  workspace.name = "Default";
  workspace.intercept_cmd_tab = true;
  workspace.layout_setup_done = false;
  return workspace;
}

}  // namespace korvanta
