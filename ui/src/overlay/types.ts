// The core's records as the overlay reads them (the reply of get_workspace_snapshot and the
// overlay trigger; screens, layers, sections and apps are the editor's model), the overlay's modes
// and the assign target.

import type { TipContent } from "../coach/coach-tip";
import type { Screen, Section } from "../editor/model";

export type { AppInstance, Layer, Screen, Section } from "../editor/model";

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
  // The core's digest of the snapshot: the same digest, the same desktop.
  digest?: string;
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
  // The core's number of the delivery that sent it; absent on a request sent once.
  delivery?: unknown;
  // The digest of the desktop the overlay opens on; absent when the sender did not say.
  snapshot_digest?: unknown;
}

// What one overlay window shows and knows: its mode, selection, pending digit and coach step.
export interface OverlayState {
  mode: Mode;
  intent: Intent;
  snapshot: Snapshot | null;
  selectedScreen: Screen | null;
  selectedSection: Section | null;
  assignTarget: AssignTarget | null;
  error: string | null;
  pressedDigit: number | null;
  digitFlashId: number;
  layoutSetupDone: boolean;
  activating: boolean;
  // The snapshot held may not show the desktop as it is, and a fresh one is on its way: an
  // activation's own, when the trigger did not say that the one held still shows the desktop, or
  // the one brought in after this window changed the desktop itself. The view draws nothing from
  // it, and digits wait.
  snapshotPending: boolean;
  // The overlay is being put away (a pick made, or dismissed) and the window is still on the
  // screen: it goes on drawing what it shows, and takes no key, until it is off the screen.
  leaving: boolean;
  // Every event listener of the page is registered.
  listening: boolean;
  windowLabel: string;
  coachStep: TipContent | null;
}
