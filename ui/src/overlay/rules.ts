// The overlay's decisions as plain functions of the workspace: which screens are trivial, the mode
// shown while the snapshot loads, the mode an activation settles in, the mode for a picked screen,
// and the lookups of screens and sections that the mode machine shares.
import { activeSections, isFullyAssigned } from "../editor/model";
import type { AssignTarget, Decided, Intent, Mode, Screen, Section, Snapshot, Trigger } from "./types";

export const GRANT_ACCESSIBILITY = "Grant Accessibility permission to Korvanta in System Settings.";

// One layer with one section: Cmd+Tab has nothing to choose on it.
export function isTrivial(screen: Screen): boolean {
  return screen.layers.length === 1 && screen.layers[0].sections.length === 1;
}

export function intentOf(mode: unknown): Intent {
  return mode === "assign" || mode === "edit_layout" ? mode : "focus";
}

// What the window shows while an activation loads the snapshot.
export function optimisticMode(intent: Intent, layoutSetupDone: boolean, screenCount: number): Mode {
  if (intent === "assign") return "ASSIGN_SCREEN";
  if (screenCount >= 2) return "SELECT_SCREEN";
  if (intent === "edit_layout") return "EDIT_LAYOUT";
  return layoutSetupDone ? "SELECT_SCREEN" : "EDIT_LAYOUT";
}

export function modeForScreen(intent: Intent, layoutSetupDone: boolean, screen: Screen): Decided {
  if (intent === "assign") return "ASSIGN_SECTION";
  if (intent === "edit_layout" || !layoutSetupDone || !isFullyAssigned(screen)) return "EDIT_LAYOUT";
  return screen.layers.length > 1 ? "SELECT_LAYER" : "RESTORE_LAYER";
}

export type Decision = { passthrough: true } | { passthrough: false; mode: Decided; screen: Screen | null };

export function decideActivation(intent: Intent, layoutSetupDone: boolean, screens: Screen[]): Decision {
  if (intent === "assign") return { passthrough: false, mode: "ASSIGN_SCREEN", screen: null };
  if (intent === "edit_layout") {
    return screens.length <= 1
      ? { passthrough: false, mode: "EDIT_LAYOUT", screen: screens[0] ?? null }
      : { passthrough: false, mode: "SELECT_SCREEN", screen: null };
  }
  if (screens.every(isTrivial)) return { passthrough: true };
  if (screens.length === 1) {
    const screen = screens[0];
    const done = screen.layout_setup_done ?? layoutSetupDone;
    return { passthrough: false, mode: modeForScreen("focus", done, screen), screen };
  }
  return { passthrough: false, mode: "SELECT_SCREEN", screen: null };
}

// The remembered layout-setup flag after loading a snapshot: the one screen's own flag when the
// workspace has exactly one screen that carries it, else the workspace's.
export function layoutSetupDoneOf(snapshot: Snapshot): boolean {
  const screens = snapshot.workspace.screens;
  if (screens.length === 1 && typeof screens[0].layout_setup_done === "boolean") return screens[0].layout_setup_done;
  return snapshot.workspace.layout_setup_done === true;
}

// The layout-setup flag of a screen in a fresh snapshot: its own flag, else the workspace's.
export function screenSetupDone(screen: Screen | null, snapshot: Snapshot): boolean {
  return screen?.layout_setup_done ?? snapshot.workspace.layout_setup_done === true;
}

// A trigger gives an assign target only with a numeric pid and a window id above 0.
export function assignTargetFrom(value: unknown): AssignTarget | null {
  if (typeof value !== "object" || value === null) return null;
  const t = value as Trigger;
  if (typeof t.pid !== "number" || typeof t.cg_window_id !== "number" || !(t.cg_window_id > 0)) return null;
  const target: AssignTarget = { pid: t.pid, cg_window_id: t.cg_window_id };
  if (typeof t.bundle_id === "string") target.bundle_id = t.bundle_id;
  if (typeof t.app_name === "string") target.app_name = t.app_name;
  return target;
}

export function isDigit(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= 9;
}

export function screenById(snapshot: Snapshot | null, id: string): Screen | null {
  return snapshot?.workspace.screens.find((s) => s.id === id) ?? null;
}

// The screen that digit d names: the one on display d - 1, else the d-th.
export function screenForDigit(screens: Screen[], d: number): Screen | null {
  return screens.find((s) => s.display_index + 1 === d) ?? screens[d - 1] ?? null;
}

export function sectionById(screen: Screen, id: string): Section | null {
  for (const layer of screen.layers) {
    const found = layer.sections.find((s) => s.id === id);
    if (found) return found;
  }
  return null;
}

export function sectionByKey(screen: Screen, key: number): Section | null {
  return activeSections(screen).find((s) => s.shortcut_key === key) ?? null;
}

// A section found again in a fresher copy of its screen: by id in any layer, else by its key in
// the active layer.
export function findSection(screen: Screen, ref: { id: string; shortcut_key: number }): Section | null {
  return sectionById(screen, ref.id) ?? sectionByKey(screen, ref.shortcut_key);
}

// As findSection; without a live screen the old section stands.
export function refindSection(live: Screen | null, previous: Section | null): Section | null {
  if (!previous) return null;
  return live ? findSection(live, previous) : previous;
}

// The core's snapshot reply, checked for the parts the overlay walks.
export function asSnapshot(value: unknown): Snapshot {
  const v = value as Partial<Snapshot> | null;
  if (!v || typeof v !== "object" || !v.workspace || !Array.isArray(v.workspace.screens)) {
    throw new Error("Malformed workspace snapshot");
  }
  return { ...v, open_windows: Array.isArray(v.open_windows) ? v.open_windows : [], accessibility_trusted: v.accessibility_trusted === true } as Snapshot;
}
