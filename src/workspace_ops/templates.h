#pragma once
// Section templates: ready-made arrangements that replace every section of one layer and cover the
// whole screen. The old sections' windows are handed to the new ones by position.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// The sections of a template laid over the screen's frame, in creation order with keys 1, 2, 3, ...
// and fresh ids; nothing for an unknown template id (case matters).
std::optional<std::vector<Section>> template_sections(std::string_view template_id, const Screen& screen);

// Old section i's windows go whole to new section i; windows of old sections beyond the new count
// join the last new section, skipping ids it already holds.
void hand_over_apps(const std::vector<Section>& old_sections, std::vector<Section>& new_sections);

// Replaces every section of the layer by the template's, hands the windows over, saves and re-tiles
// the layer.
Result<nlohmann::json> apply_section_template(Workspace& workspace, const std::string& screen_id,
                                              std::size_t layer_index, const std::string& template_id);

}  // namespace korvanta
