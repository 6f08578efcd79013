#pragma once
// The workspace as the pages see it: the workspace (with the Spaces as last seen applied), the open
// windows when asked for, the displays and whether Accessibility is granted, with a digest of all
// of it. Two snapshots with the same digest show the same desktop: a page that holds one can tell,
// from the digest a trigger carries, whether what it drew from it still stands.
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "macos/spaces.h"

namespace korvanta {

// {"workspace", "open_windows", "displays", "accessibility_trusted", "digest"}; "open_windows" is
// empty unless asked for.
nlohmann::ordered_json workspace_snapshot(AppState& state, SpaceState& spaces, bool include_open_windows);

// The digest of the snapshot the overlay pages ask for (without the open windows).
std::string overlay_snapshot_digest(AppState& state, SpaceState& spaces);

}  // namespace korvanta
