// The parts of the core's workspace records that the layout editor and the coach tips read.
// Frames are global points (origin at the top-left of the first display, y grows downwards).

export interface AppInstance {
  id: string;
  bundle_id: string;
  name: string;
  pid?: number | null;
  window_index?: number;
  window_title?: string;
  cg_window_id?: number;
  shortcut_key?: number;
}

export interface Frame {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Section extends Frame {
  id: string;
  name: string;
  shortcut_key: number;
  apps: AppInstance[];
}

export interface Layer {
  id: string;
  name: string;
  index?: number;
  sections: Section[];
}

export interface Screen extends Frame {
  id: string;
  name: string;
  display_index: number;
  layers: Layer[];
  active_layer: number;
  layout_setup_done?: boolean;
}

export interface PresetSummary {
  id: string;
  name: string;
  created_at: number;
}

// The presets of a `ws_list_presets` reply: entries without a text id and name are skipped, and a
// reply without a list has none.
export function presetSummaries(reply: unknown): PresetSummary[] {
  const presets = (reply as { presets?: unknown } | null)?.presets;
  if (!Array.isArray(presets)) return [];
  return presets.filter((p): p is PresetSummary => typeof p?.id === "string" && typeof p?.name === "string");
}

// The sections of the screen's active layer (none when the index is out of range).
export function activeSections(screen: Screen | null | undefined): Section[] {
  if (!screen) return [];
  return screen.layers[screen.active_layer]?.sections ?? [];
}

// A screen whose every layer has sections and every section at least one window.
export function isFullyAssigned(screen: Screen): boolean {
  return (
    screen.layers.length > 0 && screen.layers.every((l) => l.sections.length > 0 && l.sections.every((s) => s.apps.length > 0))
  );
}

// The label of an assignment's badge: its name, else the last dot-separated part of its bundle id.
export function appBadgeLabel(app: AppInstance): string {
  if (app.name) return app.name;
  return app.bundle_id.split(".").pop() ?? "";
}
