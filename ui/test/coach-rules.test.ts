import { describe, expect, it } from "vitest";

import {
  activateCoach,
  type CoachState,
  type CoachStepId,
  coachInputs,
  coachPlacement,
  coachTitle,
  currentCoachStep,
  dismissCoachStep,
  EMPTY_COACH_STATE,
  markSectionInteracted,
  pickCoachStep,
  recordImplied,
} from "../src/coach/rules";
import type { Screen, Section } from "../src/editor/model";

const app = { id: "app", bundle_id: "com.example.App", name: "App", pid: 1 };

// A screen at `x` whose layers hold one section per entry, each with that many windows; sections are
// 960 × 1080 columns side by side.
function screenOf(layers: number[][], x = 0): Screen {
  return {
    id: "scr",
    name: "Main",
    display_index: 0,
    x,
    y: 0,
    width: 1920,
    height: 1080,
    active_layer: 0,
    layers: layers.map((apps, l) => ({
      id: `l${l}`,
      name: `Layer ${l + 1}`,
      sections: apps.map(
        (n, i): Section => ({
          id: `s${l}-${i}`,
          name: `Column ${i + 1}`,
          shortcut_key: i + 1,
          x: x + 960 * i,
          y: 0,
          width: 960,
          height: 1080,
          apps: Array.from({ length: n }, () => app),
        }),
      ),
    })),
  };
}

const state = (over: Partial<CoachState> = {}): CoachState => ({ ...EMPTY_COACH_STATE, ...over });

describe("the current step", () => {
  const unassigned = screenOf([[0, 0, 0]]);
  const oneOfThree = screenOf([[1, 0, 0]]);
  const full = screenOf([[1, 1]]);
  const twoLayers = screenOf([[0, 0], [0]]);
  it.each<[string, string, Screen | null, number | null, CoachState, CoachStepId | null]>([
    ["screen picking with two screens", "SELECT_SCREEN", null, 2, state(), "select_screen"],
    ["assign screen picking without a snapshot", "ASSIGN_SCREEN", null, null, state(), "select_screen"],
    ["screen picking with one screen", "SELECT_SCREEN", null, 1, state(), null],
    ["layer picking", "SELECT_LAYER", full, 1, state(), "select_layer"],
    ["section picking", "ASSIGN_SECTION", full, 1, state(), "assign_front"],
    ["the picker during setup", "SELECT_APP", unassigned, 1, state(), "select_app"],
    ["the picker on a full screen", "SELECT_APP", full, 1, state(), null],
    ["editor, nothing assigned", "EDIT_LAYOUT", unassigned, 1, state(), "edit_sections"],
    ["editor, one of three assigned", "EDIT_LAYOUT", oneOfThree, 1, state(), "finish_remaining"],
    ["editor, remaining dismissed", "EDIT_LAYOUT", oneOfThree, 1, state({ dismissed: ["finish_remaining"] }), "edit_split"],
    [
      "editor, remaining and split put away",
      "EDIT_LAYOUT",
      oneOfThree,
      1,
      state({ dismissed: ["finish_remaining"], seen: ["edit_split"] }),
      "edit_layers",
    ],
    ["editor, sections tip seen, nothing touched", "EDIT_LAYOUT", unassigned, 1, state({ seen: ["edit_sections"] }), "edit_layers"],
    [
      "editor, sections tip dismissed, a tile touched",
      "EDIT_LAYOUT",
      unassigned,
      1,
      state({ dismissed: ["edit_sections"], sectionInteracted: true }),
      "edit_split",
    ],
    ["editor, two layers, nothing left but layers", "EDIT_LAYOUT", twoLayers, 1, state({ seen: ["edit_sections"] }), null],
    ["editor on a full screen", "EDIT_LAYOUT", full, 1, state(), null],
    ["idle", "IDLE", unassigned, 1, state(), null],
  ])("%s", (_, mode, screen, screens, s, expected) => {
    expect(currentCoachStep(mode, coachInputs(screen, false, screens), s)).toBe(expected);
  });

  it("without a selected screen follows the remembered setup flag", () => {
    expect(coachInputs(null, false, 1).setupIncomplete).toBe(true);
    expect(coachInputs(null, true, 1).setupIncomplete).toBe(false);
    // A second layer with an empty section keeps the screen incomplete.
    expect(coachInputs(screenOf([[1], [0]]), true, 1)).toMatchObject({
      setupIncomplete: true,
      emptySections: 1,
      assignedSections: 1,
      layerCount: 2,
    });
  });
});

describe("seen and dismissed steps", () => {
  it("records implied steps once, and only with a selected screen", () => {
    const some = recordImplied(state({ seen: ["select_app"] }), coachInputs(screenOf([[1, 0]]), false, 1));
    expect(some.newlySeen).toEqual(["edit_sections"]);
    const all = recordImplied(some.state, coachInputs(screenOf([[1, 1]]), false, 1));
    expect(all.newlySeen).toEqual(["finish_remaining"]);
    expect(all.state.seen).toEqual(["select_app", "edit_sections", "finish_remaining"]);
    expect(recordImplied(all.state, coachInputs(screenOf([[1, 1]]), false, 1)).newlySeen).toEqual([]);
    expect(recordImplied(state(), coachInputs(null, true, 1))).toEqual({ state: state(), newlySeen: [] });
  });

  it("brings the until-empty tip back at the next activation while sections are empty", () => {
    const screen = screenOf([[1, 0, 0]]);
    const inputs = coachInputs(screen, false, 1);
    const gone = dismissCoachStep(state(), "finish_remaining", inputs.setupIncomplete);
    expect(gone.newlySeen).toEqual([]);
    expect(currentCoachStep("EDIT_LAYOUT", inputs, gone.state)).toBe("edit_split");
    expect(currentCoachStep("EDIT_LAYOUT", inputs, activateCoach(gone.state))).toBe("finish_remaining");
    // Dismissed once the layout is complete it is seen for good.
    expect(dismissCoachStep(state(), "finish_remaining", false).newlySeen).toEqual(["finish_remaining"]);
  });

  it("records a dismissed once-step as seen", () => {
    const { state: s, newlySeen } = dismissCoachStep(state(), "edit_split", true);
    expect(newlySeen).toEqual(["edit_split"]);
    expect(s).toEqual(state({ seen: ["edit_split"], dismissed: ["edit_split"] }));
    expect(dismissCoachStep(s, "edit_split", true).newlySeen).toEqual([]);
  });

  it("puts away a picked screen or layer tip and reports it once", () => {
    const once = pickCoachStep(state(), "select_screen");
    expect(once.newlySeen).toEqual(["select_screen"]);
    expect(pickCoachStep(once.state, "select_screen").newlySeen).toEqual([]);
    expect(currentCoachStep("SELECT_SCREEN", coachInputs(null, false, 2), activateCoach(once.state))).toBeNull();
  });

  it("an activation clears what was dismissed and touched, not what was seen", () => {
    const s = markSectionInteracted(state({ seen: ["edit_split"], dismissed: ["edit_layers"] }));
    expect(activateCoach(s)).toEqual(state({ seen: ["edit_split"] }));
  });
});

describe("titles", () => {
  it.each([
    [2, "2 sections left"],
    [1, "One section left"],
  ])("%d empty sections: %s", (empty, title) => {
    expect(coachTitle("finish_remaining", empty)).toBe(title);
  });

  it("keeps the other titles", () => {
    expect(coachTitle("edit_sections", 3)).toBe("Assign a section");
  });
});

describe("placement", () => {
  const view = { width: 1000, height: 500 };
  // A screen on the second display: section places are relative to the screen.
  const second = screenOf([[1, 0]], 1920);

  it("points the sections tips at the first empty tile, 0.58 of its height down", () => {
    expect(coachPlacement("EDIT_LAYOUT", "edit_sections", second, view)).toEqual({
      kind: "floating",
      arrow: "top",
      left: 960 + 480,
      top: 1080 * 0.58,
      centreX: true,
      centreY: false,
      maxWidth: 280,
    });
  });

  it("keeps the tip 120 px above a short tile's bottom and narrower than a narrow tile", () => {
    const short = screenOf([[0]]);
    Object.assign(short.layers[0]!.sections[0]!, { width: 250, height: 200 });
    expect(coachPlacement("EDIT_LAYOUT", "finish_remaining", short, view)).toMatchObject({ left: 125, top: 80, maxWidth: 226 });
  });

  it.each<[string, CoachStepId, Screen | null, object]>([
    ["sections tip without a tile", "edit_sections", null, { arrow: "bottom", left: 500, top: 110, centreX: true, centreY: false }],
    ["split tip beside the first tile", "edit_split", second, { arrow: "left", left: 952, top: 540, centreX: false, centreY: true }],
    ["split tip without a tile", "edit_split", null, { arrow: "left", left: 220, top: 200, centreX: false, centreY: false }],
    ["layers tip", "edit_layers", second, { arrow: "bottom", left: 500, top: 72, centreX: true, centreY: false }],
    ["display tip", "select_screen", null, { arrow: "bottom", left: 500, top: 190, centreX: true, centreY: true }],
    ["layer tip", "select_layer", second, { arrow: "bottom", left: 500, top: 210, centreX: true, centreY: true }],
    ["assign tip", "assign_front", second, { arrow: "bottom", left: 500, top: 210, centreX: true, centreY: true }],
  ])("%s", (_, id, screen, expected) => {
    expect(coachPlacement("EDIT_LAYOUT", id, screen, view)).toMatchObject({ kind: "floating", ...expected });
  });

  it("goes inline in the window picker", () => {
    expect(coachPlacement("SELECT_APP", "edit_split", second, view)).toEqual({ kind: "inline" });
    expect(coachPlacement("EDIT_LAYOUT", "select_app", second, view)).toEqual({ kind: "inline" });
  });
});
