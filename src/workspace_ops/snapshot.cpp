/*
 * Copies the given workspace, applies a freshly queried Space state to that copy only, then fills
 * in open windows, displays and the Accessibility trust flag. Any query that returns nothing
 * leaves its field at its default. The JSON form writes the four fields under fixed keys.
 */
#include "workspace_ops/snapshot.h"

#include "macos/spaces.h"
#include "platform/os/platform.h"
#include "state/space_sets.h"
#include "state/workspace_file.h"

namespace korvanta {

WorkspaceSnapshot workspace_snapshot(const Workspace& workspace) {
  WorkspaceSnapshot snapshot;
  snapshot.workspace = workspace;
  if (auto shown = query_spaces()) apply_space_change(snapshot.workspace, to_space_snapshot(*shown));
  if (auto windows = list_open_windows()) snapshot.open_windows = std::move(*windows);
  if (auto displays = list_displays()) snapshot.displays = std::move(*displays);
  snapshot.accessibility_trusted = os::platform().accessibility->is_trusted();
  return snapshot;
}

nlohmann::json workspace_snapshot_json(const WorkspaceSnapshot& snapshot) {
  return {{"accessibility_trusted", snapshot.accessibility_trusted},
          {"displays", snapshot.displays},
          {"open_windows", snapshot.open_windows},
          {"workspace", to_value(snapshot.workspace)}};
}

}  // namespace korvanta
