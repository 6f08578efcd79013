#pragma once
// Assigning a window to a section and removing assignments. The caller holds the workspace write
// lock around each call.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "state/workspace.h"
#include "util/result.h"

namespace korvanta {

// Moves the window (pid, cg_window_id) into the section: any assignment of that window number in a
// current layer is removed, a new one is appended with the next key, the workspace is saved and the
// section's windows are tiled (and the window focused when `raise`). The reply holds cg_window_id,
// frame, ok, pid, raised, section_id, shortcut_key, window_index and window_title.
Result<nlohmann::json> assign_window_to_section(Workspace& workspace, std::int32_t pid,
                                                const std::string& section_id, std::uint32_t cg_window_id,
                                                bool raise);

// Removes from the current layers every assignment with this id or this pid, then saves. Windows
// stay where they are. "No matching app assignment found" when nothing matched.
Result<nlohmann::json> unassign_app(Workspace& workspace, const std::optional<std::string>& app_id,
                                    std::optional<std::int32_t> pid);

}  // namespace korvanta
