#pragma once
// The step that finishes a change of the section, template and layer operations: save, then move
// the layer's windows. The lookups they start with are in workspace_ops/lookups.
#include "state/workspace.h"
#include "util/result.h"
#include "workspace_ops/lookups.h"

namespace korvanta {

// Saves the workspace, then moves the layer's windows into their sections. A failed save or tiling
// is the operation's error; the change stays in memory either way.
Status save_and_retile(Workspace& workspace, const LayerRef& ref);

}  // namespace korvanta
