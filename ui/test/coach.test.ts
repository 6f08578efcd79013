import { afterEach, describe, expect, it } from "vitest";

import { setTransport } from "../src/bridge";
import { Coach, type CoachModeState, seenFromPrefs } from "../src/coach/coach";
import type { Screen } from "../src/editor/model";
import { installFakeTransport } from "./fake-transport";

afterEach(() => setTransport(null));

const app = { id: "app", bundle_id: "com.example.App", name: "App", pid: 1 };

// One layer of 960 × 1080 columns, each with the given number of windows.
function screenOf(apps: number[]): Screen {
  return {
    id: "scr",
    name: "Main",
    display_index: 0,
    x: 0,
    y: 0,
    width: 1920,
    height: 1080,
    active_layer: 0,
    layers: [
      {
        id: "l",
        name: "Layer 1",
        sections: apps.map((n, i) => ({
          id: `s${i}`,
          name: `Column ${i + 1}`,
          shortcut_key: i + 1,
          x: 960 * i,
          y: 0,
          width: 960,
          height: 1080,
          apps: Array.from({ length: n }, () => app),
        })),
      },
    ],
  };
}

// A coach whose stored list is `prefs` at the start; every step it marks is stored, and every
// read of the stored list answers what is stored then.
function setup(prefs: { coach_seen?: string[] } = {}, stored: string[] = [...(prefs.coach_seen ?? [])]) {
  const marked: string[] = [];
  const coach = new Coach({
    markSeen: (id) => {
      marked.push(id);
      stored.push(id);
    },
    readPrefs: async () => ({ coach_seen: [...stored] }),
    viewport: () => ({ width: 1920, height: 1080 }),
  });
  coach.load(prefs);
  return { coach, marked, stored };
}

const picking = (screens: number): CoachModeState => ({
  mode: "SELECT_SCREEN",
  selectedScreen: null,
  snapshot: { workspace: { screens: Array.from({ length: screens }, () => ({})) } },
  layoutSetupDone: true,
});

const editing = (apps: number[], mode = "EDIT_LAYOUT"): CoachModeState => {
  const screen = screenOf(apps);
  return { mode, selectedScreen: screen, snapshot: { workspace: { screens: [screen] } }, layoutSetupDone: false };
};

describe("the coach of one window", () => {
  it("reads the seen steps of the preferences, known ones once", () => {
    expect(seenFromPrefs({ coach_seen: ["edit_split", "nonsense", 7, "edit_split"] })).toEqual(["edit_split"]);
    expect([seenFromPrefs({}), seenFromPrefs({ coach_seen: "edit_split" }), seenFromPrefs(null)]).toEqual([[], [], []]);
    const { coach } = setup({ coach_seen: ["edit_sections"] });
    expect(coach.current(editing([0, 0]))?.id).toBe("edit_layers");
  });

  it("points the first tip at the first empty tile and records nothing", () => {
    const { coach, marked } = setup();
    expect(coach.current(editing([0, 0, 0]))).toEqual({
      id: "edit_sections",
      title: "Assign a section",
      body: "Click an empty tile or press its number to pick a window for that column.",
      placement: { kind: "floating", arrow: "top", left: 480, top: 1080 * 0.58, centreX: true, centreY: false, maxWidth: 280 },
    });
    expect(marked).toEqual([]);
  });

  it("counts the sections left and brings the tip back at the next activation", async () => {
    const { coach, marked } = setup();
    const twoLeft = editing([1, 0, 0]);
    const step = coach.current(twoLeft)!;
    expect(step.title).toBe("2 sections left");
    expect(marked).toEqual(["edit_sections", "select_app"]);
    coach.dismiss(step, twoLeft);
    expect(coach.current(twoLeft)?.id).toBe("edit_split");
    await coach.activationStarted();
    expect(coach.current(editing([1, 1, 0]))?.title).toBe("One section left");
    expect(marked).toEqual(["edit_sections", "select_app"]);
  });

  it("records the implied steps of a full screen without showing them", () => {
    const { coach, marked } = setup();
    expect(coach.current(editing([1, 1]))).toBeNull();
    expect(coach.current(editing([1, 1], "SELECT_APP"))).toBeNull();
    expect(marked).toEqual(["edit_sections", "select_app", "finish_remaining"]);
  });

  it("shows the display tip only with two displays, until a display is picked, and again after a replay", async () => {
    const { coach, marked, stored } = setup();
    expect(coach.current(picking(1))).toBeNull();
    expect(coach.current(picking(2))?.placement).toMatchObject({ arrow: "bottom", left: 960, top: 1080 * 0.38 });
    coach.picked("select_screen");
    await coach.activationStarted();
    expect(coach.current(picking(2))).toBeNull();
    expect(marked).toEqual(["select_screen"]);
    stored.length = 0; // the program clears the stored list, then replays
    coach.replay();
    expect(coach.current(picking(2))?.id).toBe("select_screen");
  });

  it("reads back at each activation what another window stored, showing no step until the answer is in", async () => {
    const stored: string[] = [];
    const one = setup({}, stored);
    const other = setup({}, stored);
    for (const { coach } of [one, other]) expect(coach.current(picking(2))?.id).toBe("select_screen");
    // The display is picked with a key typed into the first window; the other only hears of the mode.
    one.coach.picked("select_screen");
    expect(stored).toEqual(["select_screen"]);

    const changed: string[] = [];
    other.coach.subscribe(() => changed.push(other.coach.current(picking(2))?.id ?? "none"));
    const reading = other.coach.activationStarted();
    expect(other.coach.current(picking(2))).toBeNull();
    await reading;
    expect(changed).toEqual(["none"]);
    expect(other.coach.current(picking(2))).toBeNull();
    expect(other.marked).toEqual([]);
  });

  it("keeps its list when the read fails, and drops an answer that a replay overtook", async () => {
    let answer: (prefs: unknown) => void = () => {};
    const reads = [Promise.reject(new Error("no prefs")), new Promise((resolve) => (answer = resolve))];
    const coach = new Coach({ markSeen: () => {}, readPrefs: () => reads.shift()!, viewport: () => ({ width: 1920, height: 1080 }) });
    coach.load({ coach_seen: ["select_screen"] });
    await coach.activationStarted();
    expect(coach.current(picking(2))).toBeNull();

    // Read before the program cleared the list, answered after its replay.
    const overtaken = coach.activationStarted();
    coach.replay();
    answer({ coach_seen: ["select_screen"] });
    await overtaken;
    expect(coach.current(picking(2))?.id).toBe("select_screen");
  });

  it("a touched tile brings the split tip once the sections tip is put away", () => {
    const { coach } = setup();
    const fresh = editing([0, 0]);
    coach.dismiss(coach.current(fresh)!, fresh);
    expect(coach.current(fresh)?.id).toBe("edit_layers");
    coach.sectionInteracted();
    expect(coach.current(fresh)?.id).toBe("edit_split");
  });

  it("tells the program without waiting and ignores its failures", async () => {
    const core = installFakeTransport(() => Promise.reject("disk full"));
    const coach = new Coach({ viewport: () => ({ width: 800, height: 600 }) });
    coach.picked("select_layer");
    await Promise.resolve();
    expect(core.calls).toEqual([["mark_coach_step_seen", { stepId: "select_layer" }]]);
  });
});
