/*
 * Looks up screens, layers and sections in the workspace's screens by linear search, returning
 * pointers into the live vectors, Results carrying the shared failure texts, or a LayerRef that
 * holds a screen pointer and an index. Every search returns the first match in walk order, so a
 * repeated id or key resolves to the earliest screen, layer and section. The returned pointers
 * stay valid only until the vectors they point into are resized or reordered. Each const form
 * forwards to its non-const form and changes nothing.
 */
#include "workspace_ops/lookups.h"

#include <algorithm>

namespace korvanta {

namespace {

// Searches the layers in order and returns the first hit; used for both the live layers and each
// Desktop's stored layers.
Section* section_in(std::vector<Layer>& layers, const std::string& section_id) {
  for (Layer& layer : layers) {
    if (Section* section = find_section(layer, section_id)) return section;
  }
  return nullptr;
}

}  // namespace

std::string unknown_screen_error(const std::string& screen_id) { return "Unknown screen_id " + screen_id; }

std::string layer_out_of_range_error(std::size_t layer_index) {
  return "layer_index " + std::to_string(layer_index) + " out of range";
}

std::string unknown_section_error(const std::string& section_id) { return "Unknown section_id " + section_id; }

Screen* find_screen(std::vector<Screen>& screens, const std::string& screen_id) {
  // The projection compares each Screen::id with `screen_id`; the first equal screen wins.
  auto found = std::ranges::find(screens, screen_id, &Screen::id);
  return found == screens.end() ? nullptr : &*found;
}

const Screen* find_screen(const std::vector<Screen>& screens, const std::string& screen_id) {
  auto found = std::ranges::find(screens, screen_id, &Screen::id);
  return found == screens.end() ? nullptr : &*found;
}

Result<Screen*> screen_by_id(std::vector<Screen>& screens, const std::string& screen_id) {
  Screen* screen = find_screen(screens, screen_id);
  // Uses unknown_screen_error so this failure reads the same as the other lookups built on
  // screen_by_id.
  if (screen == nullptr) return fail(unknown_screen_error(screen_id));
  return screen;
}

Result<LayerRef> layer_at(std::vector<Screen>& screens, const std::string& screen_id, std::size_t layer_index) {
  Result<Screen*> screen = screen_by_id(screens, screen_id);
  RETURN_IF_FAILED(screen);
  // Only this check guards the index; a LayerRef re-indexes `layers` on every layer() call, so a
  // later erase on the screen can leave it out of range.
  if (layer_index >= (*screen)->layers.size()) return fail(layer_out_of_range_error(layer_index));
  return LayerRef{*screen, layer_index};
}

Result<const Layer*> layer_at(const std::vector<Screen>& screens, const std::string& screen_id,
                              std::size_t layer_index) {
  // The search changes nothing; only the answer's constness differs.
  Result<LayerRef> ref = layer_at(const_cast<std::vector<Screen>&>(screens), screen_id, layer_index);
  RETURN_IF_FAILED(ref);
  return &ref->layer();
}

Result<SectionLocation> locate_section(const std::vector<Screen>& screens, const std::string& section_id) {
  for (const Screen& screen : screens) {
    for (std::size_t index = 0; index < screen.layers.size(); ++index) {
      // Only the live layers are walked; the reply names the first screen and layer whose sections
      // contain the id.
      if (find_section(screen.layers[index], section_id) != nullptr) return SectionLocation{screen.id, index};
    }
  }
  return fail(unknown_section_error(section_id));
}

Result<LayerRef> layer_of_section(std::vector<Screen>& screens, const std::string& section_id) {
  Result<SectionLocation> location = locate_section(screens, section_id);
  RETURN_IF_FAILED(location);
  // The location was just read from these screens, so the screen and the layer exist: the lookup
  // cannot fail here.
  return layer_at(screens, location->screen_id, location->layer_index);
}

Result<Section*> section_by_key(std::vector<Screen>& screens, const std::string& screen_id, std::uint8_t key) {
  Screen* screen = find_screen(screens, screen_id);
  // Unlike screen_by_id, this text reads "Unknown screen" without "_id".
  if (screen == nullptr) return fail("Unknown screen " + screen_id);
  // active_layer is stored apart from `layers`, so it is checked before indexing.
  if (screen->active_layer >= screen->layers.size()) return fail("No active layer");
  std::vector<Section>& sections = screen->layers[screen->active_layer].sections;
  // With repeated shortcut keys on the layer, the earliest section is returned.
  auto found = std::ranges::find(sections, key, &Section::shortcut_key);
  if (found == sections.end()) return fail("No section with key " + std::to_string(key));
  return &*found;
}

Result<const Section*> section_by_key(const std::vector<Screen>& screens, const std::string& screen_id,
                                      std::uint8_t key) {
  // The search changes nothing; only the answer's constness differs.
  Result<Section*> section = section_by_key(const_cast<std::vector<Screen>&>(screens), screen_id, key);
  RETURN_IF_FAILED(section);
  return *section;
}

Section* find_section(Layer& layer, const std::string& section_id) {
  auto found = std::ranges::find(layer.sections, section_id, &Section::id);
  return found == layer.sections.end() ? nullptr : &*found;
}

const Section* find_section(const Layer& layer, const std::string& section_id) {
  auto found = std::ranges::find(layer.sections, section_id, &Section::id);
  return found == layer.sections.end() ? nullptr : &*found;
}

Section* find_section(std::vector<Screen>& screens, const std::string& section_id) {
  for (Screen& screen : screens) {
    // The search goes screen by screen, live layers before Desktop layers. A stored section on an
    // earlier screen is therefore found before a live one on a later screen.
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

// The pointers point into the layers' section vectors and go stale once any of those vectors
// changes size.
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
