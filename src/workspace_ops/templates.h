#pragma once
// Section templates: ready-made arrangements that replace every section of one layer and cover the
// whole screen. The old sections' windows are handed to the new ones by position.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/workspace.h"

namespace korvanta {

// The sections of a template laid over the screen's frame, in creation order with keys 1, 2, 3, ...
// and fresh ids; nothing for an unknown template id (case matters).
std::optional<std::vector<Section>> template_sections(std::string_view template_id, const Screen& screen);

// Old section i's windows go whole to new section i; windows of old sections beyond the new count
// join the last new section, skipping ids it already holds.
void hand_over_apps(const std::vector<Section>& old_sections, std::vector<Section>& new_sections);

}  // namespace korvanta
