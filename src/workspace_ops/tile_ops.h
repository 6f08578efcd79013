#pragma once
// Re-tiling on request: a section or a layer. Neither saves; the caller holds the read lock.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// {"log": lines, "ok": true}; "Unknown section_id {}" when no section has the id. Sections stored
// for another Space are reached too.
Result<nlohmann::json> tile_section(const Workspace& workspace, const std::string& section_id);

// {"log": lines, "ok": true}; "Unknown screen_id {}" or "layer_index {} out of range".
Result<nlohmann::json> tile_layer(const Workspace& workspace, const std::string& screen_id, std::size_t layer_index);

}  // namespace korvanta
