#pragma once
// Reading the window server's managed-display-spaces answer: one dictionary per display, each with
// its current Space and its list of Spaces.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/spaces_library.h"

namespace korvanta {

// The Space shown on one display. display_index matches DisplayInfo::index by position.
struct DisplaySpaces {
  std::uint32_t display_index = 0;
  std::string current_space_uuid;  // never empty
  friend bool operator==(const DisplaySpaces&, const DisplaySpaces&) = default;
};

// The UUID of a Space dictionary: the text under "uuid", or under "UUID" when "uuid" is missing.
// "" when there is none, when the value is not a text, or for anything but a dictionary.
std::string space_uuid_of(const os::PlistValue& space);

// The displays of an answer, in order. An entry with neither a current Space nor any Space UUID is
// skipped without using a position; one with Spaces but no current Space uses a position and is
// dropped. Anything but an array gives no displays.
std::vector<DisplaySpaces> parse_managed_display_spaces(const os::PlistValue& answer);

}  // namespace korvanta
