// The Shortcuts tab's parity list: for each MCP tool, the place in the user interface that offers
// the same operation. The tool names themselves come from the program (`ws_parity_tools`); a name
// this table does not know is shown with UNKNOWN_PLACE.

export const MCP_ENDPOINT = "http://127.0.0.1:3025/mcp";

export const UNKNOWN_PLACE = "—";

export const parityLocations: ReadonlyMap<string, string> = new Map([
  ["get_workspace_state", "Settings refresh / Edit Layout load"],
  ["focus_app", "Edit Layout → section app badge"],
  ["assign_window_to_section", "Edit Layout → drag app dock / Cmd+`"],
  ["unassign_app", "Edit Layout → right-click app badge"],
  ["switch_layer", "Edit Layout HUD → layer chip"],
  ["add_layer", "Edit Layout HUD → + layer"],
  ["rename_layer", "Edit Layout HUD → double-click chip"],
  ["delete_layer", "MCP / tray (HUD keeps active layers)"],
  ["duplicate_layer", "MCP"],
  ["reorder_layers", "MCP"],
  ["apply_section_template", "Edit Layout HUD → template thumbs"],
  ["set_section_frame", "Edit Layout → drag edge"],
  ["add_section", "Edit Layout → edge + split"],
  ["split_section", "Edit Layout → edge +"],
  ["merge_sections", "Edit Layout → merge glyph"],
  ["delete_section", "Edit Layout → merge into neighbor"],
  ["rename_section", "MCP"],
  ["set_section_shortcut", "MCP"],
  ["tile_section", "Assign / resize auto-tile"],
  ["tile_layer", "Template apply / restore"],
  ["rehydrate_workspace", "MCP / restore"],
  ["list_presets", "Presets tab / Edit Layout HUD"],
  ["save_preset", "Presets → Save / Edit Layout HUD"],
  ["apply_preset", "Presets → Apply / Edit Layout HUD"],
  ["rename_preset", "Presets → Rename"],
  ["delete_preset", "Presets → Delete"],
]);

export function parityPlace(tool: string): string {
  return parityLocations.get(tool) ?? UNKNOWN_PLACE;
}

// The tool names of a `ws_parity_tools` reply, in the order received; anything but a list of
// texts gives none of its non-text entries.
export function toolNames(reply: unknown): string[] {
  return Array.isArray(reply) ? reply.filter((name): name is string => typeof name === "string") : [];
}
