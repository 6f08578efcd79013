/*
 * Saves, then tiles the referenced layer; tiling runs only when the save succeeded, and the first
 * failure is returned.
 */
#include "workspace_ops/op_steps.h"

#include "state/workspace_file.h"
#include "workspace_ops/tiling.h"

namespace korvanta {

Status save_and_retile(Workspace& workspace, const LayerRef& ref) {
  if (Status saved = save_workspace(workspace); !saved) return saved;
  Result<std::vector<std::string>> tiled =
      tile_layer_sections(workspace.screens, ref.screen->id, ref.index);
  RETURN_IF_FAILED(tiled);
  return {};
}

}  // namespace korvanta
