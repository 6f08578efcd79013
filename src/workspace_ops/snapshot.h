#pragma once
// The one read-only view of the whole system that clients get in a single call: the workspace as it
// looks in the Spaces shown now, the windows that could be assigned, the displays and whether
// Accessibility is granted. It never changes the live workspace and never saves.
#include <vector>

#include <nlohmann/json.hpp>

#include "macos/ax.h"
#include "macos/displays.h"
#include "state/workspace.h"

namespace korvanta {

struct WorkspaceSnapshot {
  Workspace workspace;                  // a copy of the live workspace with the current Spaces applied
  std::vector<OpenWindow> open_windows;  // empty when the windows cannot be listed
  std::vector<DisplayInfo> displays;     // empty when they cannot be read
  bool accessibility_trusted = false;
};

// Never fails. The Spaces are asked afresh for the copy only: the process-wide Space snapshot is left
// alone, so that the Space-change handler still sees a switch as a change and applies it to the live
// workspace.
WorkspaceSnapshot workspace_snapshot(const Workspace& workspace);

// Keys in byte order at every level: accessibility_trusted, displays, open_windows, workspace.
nlohmann::json workspace_snapshot_json(const WorkspaceSnapshot& snapshot);

}  // namespace korvanta
