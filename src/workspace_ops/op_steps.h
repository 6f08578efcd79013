#pragma once
// Steps shared by the section, template and layer operations: finding the screen and layer an
// operation works on, and finishing a change (save, then move the layer's windows).
#include <cstddef>
#include <string>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// A layer of a screen's live layer set.
struct LayerRef {
  Screen* screen = nullptr;
  std::size_t index = 0;
  Layer& layer() const { return screen->layers[index]; }
};

// The screen with this id, or "Unknown screen_id {}".
Result<Screen*> screen_by_id(Workspace& workspace, const std::string& screen_id);

// The screen's layer at this index, or "Unknown screen_id {}" / "layer_index {} out of range".
Result<LayerRef> layer_at(Workspace& workspace, const std::string& screen_id, std::size_t layer_index);

// The live layer holding the section, or "Unknown section_id {}" (stored Spaces are not searched).
Result<LayerRef> layer_of_section(Workspace& workspace, const std::string& section_id);

// Saves the workspace, then moves the layer's windows into their sections. A failed save or tiling
// is the operation's error; the change stays in memory either way.
Status save_and_retile(Workspace& workspace, const LayerRef& ref);

}  // namespace korvanta
