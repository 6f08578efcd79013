#include "workspace_ops/lookups.h"

#include <algorithm>

namespace korvanta {

namespace {

Section* section_in(std::vector<Layer>& layers, const std::string& section_id) {
  for (Layer& layer : layers) {
    for (Section& section : layer.sections) {
      if (section.id == section_id) return &section;
    }
  }
  return nullptr;
}

}  // namespace

Screen* find_screen(std::vector<Screen>& screens, const std::string& screen_id) {
  auto found = std::ranges::find(screens, screen_id, &Screen::id);
  return found == screens.end() ? nullptr : &*found;
}

const Screen* find_screen(const std::vector<Screen>& screens, const std::string& screen_id) {
  auto found = std::ranges::find(screens, screen_id, &Screen::id);
  return found == screens.end() ? nullptr : &*found;
}

std::string unknown_screen_error(const std::string& screen_id) { return "Unknown screen_id " + screen_id; }

std::string layer_out_of_range_error(std::size_t layer_index) {
  return "layer_index " + std::to_string(layer_index) + " out of range";
}

Result<SectionLocation> locate_section(const std::vector<Screen>& screens, const std::string& section_id) {
  for (const Screen& screen : screens) {
    for (std::size_t index = 0; index < screen.layers.size(); ++index) {
      for (const Section& section : screen.layers[index].sections) {
        if (section.id == section_id) return SectionLocation{screen.id, index};
      }
    }
  }
  return fail("Unknown section_id " + section_id);
}

Section* find_section(std::vector<Screen>& screens, const std::string& section_id) {
  for (Screen& screen : screens) {
    if (Section* live = section_in(screen.layers, section_id)) return live;
    for (Desktop& desktop : screen.desktops) {
      if (Section* stored = section_in(desktop.layers, section_id)) return stored;
    }
  }
  return nullptr;
}

const Section* find_section(const std::vector<Screen>& screens, const std::string& section_id) {
  // The search changes nothing; only the answer's constness differs.
  return find_section(const_cast<std::vector<Screen>&>(screens), section_id);
}

std::vector<Section*> live_sections(std::vector<Screen>& screens) {
  std::vector<Section*> sections;
  for (Screen& screen : screens) {
    for (Layer& layer : screen.layers) {
      for (Section& section : layer.sections) sections.push_back(&section);
    }
  }
  return sections;
}

}  // namespace korvanta
