#pragma once
// Finding a section by id. Every section operation starts with one of these two lookups.
#include <cstddef>
#include <string>
#include <vector>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

struct SectionLocation {
  std::string screen_id;
  std::size_t layer_index = 0;
  friend bool operator==(const SectionLocation&, const SectionLocation&) = default;
};

// The screen with this id; null when none has it.
Screen* find_screen(std::vector<Screen>& screens, const std::string& screen_id);
const Screen* find_screen(const std::vector<Screen>& screens, const std::string& screen_id);

// The texts of the two failures every screen-and-layer operation shares.
std::string unknown_screen_error(const std::string& screen_id);  // "Unknown screen_id {}"
std::string layer_out_of_range_error(std::size_t layer_index);   // "layer_index {} out of range"

// Where the section lives among the screens' current layers (stored Desktop sets are not searched):
// the screen's id and the layer's index. "Unknown section_id {}" when no current layer holds it.
Result<SectionLocation> locate_section(const std::vector<Screen>& screens, const std::string& section_id);

// The first section with this id: per screen, the current layers first, then each Desktop's layers.
// The current Space's Desktop holds a copy of the current layers with the same ids, so the live
// section is always found before its stored copy. Null when none has it.
Section* find_section(std::vector<Screen>& screens, const std::string& section_id);
const Section* find_section(const std::vector<Screen>& screens, const std::string& section_id);

// The sections of every screen's current layers, in walk order (screens, layers, sections). Stored
// Desktop sets are left out.
std::vector<Section*> live_sections(std::vector<Screen>& screens);

}  // namespace korvanta
