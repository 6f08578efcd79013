#pragma once
// Finding screens, layers and sections by id, and the texts of the failures they share. Every
// workspace operation starts with one of these; each lookup has a form for a workspace being
// changed and one for a workspace only read. None of them changes anything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// The texts of the three failures the lookups share.
std::string unknown_screen_error(const std::string& screen_id);    // "Unknown screen_id {}"
std::string layer_out_of_range_error(std::size_t layer_index);     // "layer_index {} out of range"
std::string unknown_section_error(const std::string& section_id);  // "Unknown section_id {}"

// --- Screens ---

// The screen with this id; null when none has it.
Screen* find_screen(std::vector<Screen>& screens, const std::string& screen_id);
const Screen* find_screen(const std::vector<Screen>& screens, const std::string& screen_id);

// The screen with this id, or "Unknown screen_id {}".
Result<Screen*> screen_by_id(std::vector<Screen>& screens, const std::string& screen_id);

// --- Layers ---

// A layer of a screen's live layer set.
struct LayerRef {
  Screen* screen = nullptr;
  std::size_t index = 0;
  Layer& layer() const { return screen->layers[index]; }
};

// The screen's live layer at this index, or "Unknown screen_id {}" / "layer_index {} out of range".
Result<LayerRef> layer_at(std::vector<Screen>& screens, const std::string& screen_id, std::size_t layer_index);
Result<const Layer*> layer_at(const std::vector<Screen>& screens, const std::string& screen_id,
                              std::size_t layer_index);

// --- Sections ---

struct SectionLocation {
  std::string screen_id;
  std::size_t layer_index = 0;
  friend bool operator==(const SectionLocation&, const SectionLocation&) = default;
};

// Where the section lives among the screens' current layers (stored Desktop sets are not searched):
// the screen's id and the layer's index. "Unknown section_id {}" when no current layer holds it.
Result<SectionLocation> locate_section(const std::vector<Screen>& screens, const std::string& section_id);

// The live layer holding the section, or "Unknown section_id {}" (stored Spaces are not searched).
Result<LayerRef> layer_of_section(std::vector<Screen>& screens, const std::string& section_id);

// The section of this one layer with this id; null when none has it.
Section* find_section(Layer& layer, const std::string& section_id);
const Section* find_section(const Layer& layer, const std::string& section_id);

// The first section with this id: per screen, the current layers first, then each Desktop's layers.
// The current Space's Desktop holds a copy of the current layers with the same ids, so the live
// section is always found before its stored copy. Null when none has it.
Section* find_section(std::vector<Screen>& screens, const std::string& section_id);
const Section* find_section(const std::vector<Screen>& screens, const std::string& section_id);

// The first section on the active layer of the screen with this id whose shortcut key is `key`
// (the page's way of naming a section). Fails with "Unknown screen {}", "No active layer" (the
// screen's active layer is not one of its layers) or "No section with key {}".
Result<Section*> section_by_key(std::vector<Screen>& screens, const std::string& screen_id, std::uint8_t key);
Result<const Section*> section_by_key(const std::vector<Screen>& screens, const std::string& screen_id,
                                      std::uint8_t key);

// The sections of every screen's current layers, in walk order (screens, layers, sections). Stored
// Desktop sets are left out.
std::vector<Section*> live_sections(std::vector<Screen>& screens);

}  // namespace korvanta
