/*
 * Exposes tiling as request operations: each looks up a section or a layer in the workspace, tiles
 * its windows, and returns the log lines in a JSON reply with ok set to true.
 */
#include "workspace_ops/tile_ops.h"

#include "workspace_ops/lookups.h"
#include "workspace_ops/tiling.h"

namespace korvanta {

namespace {

nlohmann::json log_reply(const std::vector<std::string>& lines) { return {{"log", lines}, {"ok", true}}; }

}  // namespace

Result<nlohmann::json> tile_section(const Workspace& workspace, const std::string& section_id) {
  const Section* section = find_section(workspace.screens, section_id);
  if (!section) return fail("Unknown section_id " + section_id);
  return log_reply(tile_section_apps(*section));
}

Result<nlohmann::json> tile_layer(const Workspace& workspace, const std::string& screen_id, std::size_t layer_index) {
  auto lines = tile_layer_sections(workspace.screens, screen_id, layer_index);
  if (!lines) return fail(lines.error());
  return log_reply(*lines);
}

}  // namespace korvanta
