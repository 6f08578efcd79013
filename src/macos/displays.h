#pragma once
// The display list in the global top-left coordinate space: the origin is the top-left corner of the
// first display and y grows downwards.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace korvanta {

struct DisplayInfo {
  std::uint32_t index = 0;  // position in the system's screen list, from 0
  double x = 0;             // the visible frame (without menu bar and Dock), global coordinates
  double y = 0;
  double width = 0;
  double height = 0;
  std::string name;  // "Display {n}" (n = index + 1) when the system gives no name
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// The value form: height, index, name, width, x, y.
void to_json(nlohmann::json& json, const DisplayInfo& display);
// Declared order: index, x, y, width, height, name.
void to_json(nlohmann::ordered_json& json, const DisplayInfo& display);

// Reads the current configuration each time; keeps no state.
Result<std::vector<DisplayInfo>> list_displays();

}  // namespace korvanta
