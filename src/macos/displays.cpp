/*
 * Reads the system's screen list and turns each screen's visible frame into a DisplayInfo in
 * top-left global coordinates, then serializes it to JSON. One template body serves both the
 * unordered and the ordered JSON type, so their members are always the same six.
 */
#include "macos/displays.h"

#include "platform/os/platform.h"

namespace korvanta {

namespace {

template <class Json>
void write_display(Json& json, const DisplayInfo& display) {
  // Resetting to an empty object first drops whatever the target held before.
  json = Json::object();
  json["index"] = display.index;
  json["x"] = display.x;
  json["y"] = display.y;
  json["width"] = display.width;
  json["height"] = display.height;
  json["name"] = display.name;
}

}  // namespace

void to_json(nlohmann::json& json, const DisplayInfo& display) { write_display(json, display); }
void to_json(nlohmann::ordered_json& json, const DisplayInfo& display) { write_display(json, display); }

Result<std::vector<DisplayInfo>> list_displays() {
  const std::vector<os::ScreenRecord> screens = os::platform().screens->screens();
  // Failing on an empty list is what makes the front() call below valid.
  if (screens.empty()) return fail("NSScreen.screens is empty");
  // Bottom-up system rectangles flip around the full height of the first screen.
  const double first_height = screens.front().frame.height;
  std::vector<DisplayInfo> displays;
  displays.reserve(screens.size());
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const os::Rect& visible = screens[i].visible_frame;
    DisplayInfo display;
    display.index = static_cast<std::uint32_t>(i);
    display.x = visible.x;
    // Flips the bottom-up y. Example: first screen height 1080, visible y 0, visible height 1055
    // gives 1080 - 0 - 1055 = 25.
    display.y = first_height - visible.y - visible.height;
    display.width = visible.width;
    display.height = visible.height;
    // The number is one-based, so the unnamed screen at index 0 becomes "Display 1".
    display.name = screens[i].name.empty() ? "Display " + std::to_string(i + 1) : screens[i].name;
    displays.push_back(std::move(display));
  }
  return displays;
}

}  // namespace korvanta
