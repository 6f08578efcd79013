// The core's records as the overlay reads them (the reply of get_workspace_snapshot and the
// overlay trigger), the overlay's modes and the assign target.

export interface AppInstance {
  id: string;
  bundle_id: string;
  name: string;
  pid?: number | null;
  window_index?: number;
  window_title?: string;
  cg_window_id?: number;
  shortcut_key: number;
}

export interface Section {
  id: string;
  name: string;
  shortcut_key: number;
  x: number;
  y: number;
  width: number;
  height: number;
  apps: AppInstance[];
}

export interface Layer {
  id: string;
  name: string;
  index?: number;
  sections: Section[];
}

export interface Screen {
  id: string;
  name: string;
  display_index: number;
  x: number;
  y: number;
  width: number;
  height: number;
  layers: Layer[];
  active_layer: number;
  layout_setup_done?: boolean;
}

export interface Workspace {
  id?: string;
  name?: string;
  screens: Screen[];
  layout_setup_done?: boolean;
}

export interface OpenWindow {
  pid: number;
  bundle_id: string;
  app_name: string;
  title: string;
  window_index?: number;
  cg_window_id?: number;
}

export interface Snapshot {
  workspace: Workspace;
  open_windows: OpenWindow[];
  accessibility_trusted: boolean;
}

export type Mode =
  | "IDLE"
  | "SELECT_SCREEN"
  | "ASSIGN_SCREEN"
  | "EDIT_LAYOUT"
  | "SELECT_APP"
  | "SELECT_LAYER"
  | "ASSIGN_SECTION";

// A decision may also name RESTORE_LAYER, which is never a mode: the restore flow runs in IDLE.
export type Decided = Mode | "RESTORE_LAYER";

export const MODES: readonly Mode[] = [
  "IDLE",
  "SELECT_SCREEN",
  "ASSIGN_SCREEN",
  "EDIT_LAYOUT",
  "SELECT_APP",
  "SELECT_LAYER",
  "ASSIGN_SECTION",
];

export type Intent = "focus" | "assign" | "edit_layout";

export interface AssignTarget {
  pid: number;
  bundle_id?: string;
  app_name?: string;
  cg_window_id: number;
}

// The fields of an overlay trigger that the page reads.
export interface Trigger {
  mode?: unknown;
  pid?: unknown;
  bundle_id?: unknown;
  app_name?: unknown;
  cg_window_id?: unknown;
}
