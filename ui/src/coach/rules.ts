// Coach-tip rules of one overlay window: the tip steps, which single step is current for a mode
// state, the steps implied as seen, how dismissing and picking record steps, and where a tip goes.
// Pure functions on plain values; the caller stores the state and tells the program about every
// step that enters the seen list (`newlySeen`).

import { activeSections, isFullyAssigned, type Screen, type Section } from "../editor/model";

export type CoachStepId =
  | "edit_sections"
  | "finish_remaining"
  | "edit_split"
  | "edit_layers"
  | "select_app"
  | "select_screen"
  | "select_layer"
  | "assign_front";

// "optional_once" behaves as "once"; "until_empty" comes back while the layout still has empty sections.
export type Persistence = "once" | "until_empty" | "optional_once";

export interface CoachStep {
  id: CoachStepId;
  title: string;
  body: string;
  persistence: Persistence;
}

const step = (id: CoachStepId, title: string, body: string, persistence: Persistence): CoachStep => ({
  id,
  title,
  body,
  persistence,
});

export const COACH_STEPS: Readonly<Record<CoachStepId, CoachStep>> = {
  edit_sections: step(
    "edit_sections",
    "Assign a section",
    "Click an empty tile or press its number to pick a window for that column.",
    "once",
  ),
  finish_remaining: step(
    "finish_remaining",
    "Finish empty tiles",
    "Assign a window to each remaining empty tile. This tip returns on Cmd+Tab until the layout is full.",
    "until_empty",
  ),
  edit_split: step(
    "edit_split",
    "Split or merge",
    "Hover a tile edge for + to split and − to remove. Drag the blue divider to resize.",
    "optional_once",
  ),
  edit_layers: step(
    "edit_layers",
    "Layers (optional)",
    "Use + Layer only if you want another full layout on this display. You can finish setup with a single layer.",
    "optional_once",
  ),
  select_app: step(
    "select_app",
    "Choose a window",
    "Press 1–9 or click a row. Already-assigned windows stay in the list and are highlighted.",
    "once",
  ),
  select_screen: step(
    "select_screen",
    "Pick a display",
    "Press the number matching this monitor. Digits stay stable across layouts.",
    "once",
  ),
  select_layer: step("select_layer", "Pick a layer", "Press 1–N for the layout, then a section to focus its app.", "once"),
  assign_front: step(
    "assign_front",
    "Assign frontmost",
    "Press a section number to place the frontmost window there. Esc cancels.",
    "once",
  ),
};

export function isCoachStepId(value: unknown): value is CoachStepId {
  return typeof value === "string" && Object.hasOwn(COACH_STEPS, value);
}

// The title shown for a step; the until-empty tip counts the empty sections.
export function coachTitle(id: CoachStepId, emptySections: number): string {
  if (id !== "finish_remaining") return COACH_STEPS[id].title;
  return emptySections === 1 ? "One section left" : `${emptySections} sections left`;
}

export interface CoachInputs {
  hasSelectedScreen: boolean;
  setupIncomplete: boolean;
  // Over all layers of the selected screen.
  emptySections: number;
  assignedSections: number;
  layerCount: number;
  screenCount: number;
}

// The inputs of the rules from the mode state. `screenCount` is the number of screens in the
// window's snapshot, null without a snapshot.
export function coachInputs(selectedScreen: Screen | null, layoutSetupDone: boolean, screenCount: number | null): CoachInputs {
  const sections = selectedScreen?.layers.flatMap((l) => l.sections) ?? [];
  const assigned = sections.filter((s) => s.apps.length > 0).length;
  return {
    hasSelectedScreen: selectedScreen !== null,
    setupIncomplete: selectedScreen ? !isFullyAssigned(selectedScreen) : !layoutSetupDone,
    emptySections: sections.length - assigned,
    assignedSections: assigned,
    layerCount: selectedScreen?.layers.length ?? 1,
    screenCount: screenCount ?? 2,
  };
}

// Steps that count as seen because the layout shows the user already knows them.
export function impliedSeen(inputs: CoachInputs): CoachStepId[] {
  if (!inputs.setupIncomplete || inputs.emptySections === 0) return ["edit_sections", "select_app", "finish_remaining"];
  if (inputs.assignedSections > 0) return ["edit_sections", "select_app"];
  return [];
}

export interface CoachState {
  seen: readonly CoachStepId[];
  // Dismissed since the last activation.
  dismissed: readonly CoachStepId[];
  sectionInteracted: boolean;
}

export const EMPTY_COACH_STATE: CoachState = { seen: [], dismissed: [], sectionInteracted: false };

// The one step to show for the mode, or null.
export function currentCoachStep(mode: string, inputs: CoachInputs, state: CoachState): CoachStepId | null {
  const implied = impliedSeen(inputs);
  const known = (id: CoachStepId) => state.seen.includes(id) || implied.includes(id);
  const available = (id: CoachStepId) => !state.dismissed.includes(id) && !known(id);
  const first = (...rules: [boolean, CoachStepId][]) => rules.find(([when, id]) => when && available(id))?.[1] ?? null;
  const assigned = inputs.assignedSections > 0;
  switch (mode) {
    case "SELECT_SCREEN":
    case "ASSIGN_SCREEN":
      return first([inputs.screenCount >= 2, "select_screen"]);
    case "SELECT_LAYER":
      return first([true, "select_layer"]);
    case "ASSIGN_SECTION":
      return first([true, "assign_front"]);
    case "SELECT_APP":
      return first([inputs.setupIncomplete, "select_app"]);
    case "EDIT_LAYOUT": {
      if (!inputs.setupIncomplete) return null;
      const sectionsKnown = known("edit_sections") || state.dismissed.includes("edit_sections");
      return first(
        [!assigned, "edit_sections"],
        [inputs.emptySections > 0 && assigned, "finish_remaining"],
        [state.sectionInteracted || assigned, "edit_split"],
        [inputs.layerCount <= 1 && (sectionsKnown || assigned), "edit_layers"],
      );
    }
    default:
      return null;
  }
}

export interface CoachChange {
  state: CoachState;
  // Steps that entered the seen list with this change, to be recorded in the preferences.
  newlySeen: CoachStepId[];
}

function addSeen(state: CoachState, ids: readonly CoachStepId[]): CoachChange {
  const newlySeen = ids.filter((id, i) => !state.seen.includes(id) && ids.indexOf(id) === i);
  return { state: newlySeen.length ? { ...state, seen: [...state.seen, ...newlySeen] } : state, newlySeen };
}

function addDismissed(state: CoachState, id: CoachStepId): CoachState {
  return state.dismissed.includes(id) ? state : { ...state, dismissed: [...state.dismissed, id] };
}

// Records the implied steps as seen; only while a screen is selected.
export function recordImplied(state: CoachState, inputs: CoachInputs): CoachChange {
  return inputs.hasSelectedScreen ? addSeen(state, impliedSeen(inputs)) : { state, newlySeen: [] };
}

// "Got it" on a step, or Escape stepping back from the view it was shown over. The until-empty step
// is only put away until the next activation while setup is incomplete; every other step counts as
// seen.
export function dismissCoachStep(state: CoachState, id: CoachStepId, setupIncomplete: boolean): CoachChange {
  const dismissed = addDismissed(state, id);
  if (COACH_STEPS[id].persistence === "until_empty" && setupIncomplete) return { state: dismissed, newlySeen: [] };
  return addSeen(dismissed, [id]);
}

// A screen or a layer picked by digit: its tip is done.
export function pickCoachStep(state: CoachState, id: "select_screen" | "select_layer"): CoachChange {
  return addSeen(addDismissed(state, id), [id]);
}

// Every activation starts with nothing dismissed and no section touched.
export function activateCoach(state: CoachState): CoachState {
  return { ...state, dismissed: [], sectionInteracted: false };
}

export function markSectionInteracted(state: CoachState): CoachState {
  return state.sectionInteracted ? state : { ...state, sectionInteracted: true };
}

// The side of the tip its arrow sits on (the placements here use all but "right").
export type Arrow = "top" | "bottom" | "left" | "right";

export type CoachPlacement =
  | { kind: "inline" }
  | {
      kind: "floating";
      arrow: Arrow;
      // The tip's anchor point in window pixels; centreX / centreY say whether the tip is centred
      // on it along that axis rather than starting there.
      left: number;
      top: number;
      centreX: boolean;
      centreY: boolean;
      maxWidth: number;
    };

export const COACH_MAX_WIDTH = 280;

export interface Viewport {
  width: number;
  height: number;
}

// Where the tip of `id` goes in a window of `view` size, relative to the window. `screen` is the
// selected screen (its active layer's sections are the targets), null without one.
export function coachPlacement(mode: string, id: CoachStepId, screen: Screen | null, view: Viewport): CoachPlacement {
  if (mode === "SELECT_APP" || id === "select_app") return { kind: "inline" };
  const floating = (arrow: Arrow, left: number, top: number, centreX: boolean, centreY: boolean, maxWidth = COACH_MAX_WIDTH) =>
    ({ kind: "floating", arrow, left, top, centreX, centreY, maxWidth }) as const;
  const sections = activeSections(screen);
  const place = (s: Section) => ({ x: s.x - (screen?.x ?? 0), y: s.y - (screen?.y ?? 0), w: s.width, h: s.height });
  switch (id) {
    case "edit_sections":
    case "finish_remaining": {
      const target = sections.find((s) => s.apps.length === 0) ?? sections[0];
      if (!target) return floating("bottom", view.width / 2, view.height * 0.22, true, false);
      const t = place(target);
      const maxWidth = Math.min(COACH_MAX_WIDTH, t.w - 24);
      return floating("top", t.x + t.w / 2, t.y + Math.min(t.h * 0.58, t.h - 120), true, false, maxWidth);
    }
    case "edit_split": {
      const target = sections[0];
      if (!target) return floating("left", view.width * 0.22, view.height * 0.4, false, false);
      const t = place(target);
      return floating("left", t.x + t.w - 8, t.y + t.h / 2, false, true);
    }
    case "edit_layers":
      return floating("bottom", view.width / 2, 72, true, false);
    case "select_screen":
      return floating("bottom", view.width * 0.5, view.height * 0.38, true, true);
    case "select_layer":
    case "assign_front":
      return floating("bottom", view.width * 0.5, view.height * 0.42, true, true);
  }
}
