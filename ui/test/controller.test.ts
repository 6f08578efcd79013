import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Coach } from "../src/coach/coach";
import type { CoachPort } from "../src/overlay/coach-port";
import { NO_WINDOW_ID, OverlayController, SECTION_GONE } from "../src/overlay/controller";
import { GRANT_ACCESSIBILITY } from "../src/overlay/rules";
import type { Snapshot } from "../src/overlay/types";
import { drawnModel } from "../src/overlay/view-model";
import { Bus, fakeCore } from "./fake-core";
import { app, layer, openWindow, screen, section, snapshot, trivialScreen } from "./fixtures";

type Over = Record<string, (args: Record<string, unknown>) => unknown>;

function rig(initial: Snapshot, over: Over = {}, label = "overlay-0", bus = new Bus(), coach?: CoachPort) {
  const world = { snapshot: initial };
  const core = fakeCore(bus, (cmd, args) => {
    if (cmd in over) return over[cmd](args);
    return cmd === "get_workspace_snapshot" ? structuredClone(world.snapshot) : null;
  });
  const c = new OverlayController({ core, label, coach });
  return { bus, core, c, world };
}

async function started(r: ReturnType<typeof rig>) {
  await r.c.start();
  await settle();
  r.core.clear();
  return r;
}

const settle = () => vi.advanceTimersByTimeAsync(0);
// A clock whose frames are drawn when the test says: nextFrame draws every frame asked for so far.
const frameClock = () => {
  const frames: (() => void)[] = [];
  const clock = {
    now: () => Date.now(),
    setTimeout: (fn: () => void, ms: number) => globalThis.setTimeout(fn, ms),
    clearTimeout: (handle: unknown) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
    drawn: () => new Promise<void>((resolve) => frames.push(resolve)),
  };
  const nextFrame = async () => {
    for (const frame of frames.splice(0)) frame();
    await settle();
  };
  return { clock, nextFrame };
};
const key = (k: string) => {
  const event = { key: k, prevented: false, preventDefault: () => (event.prevented = true) };
  return event;
};
const reported = (r: ReturnType<typeof rig>) =>
  r.core.calls.filter(([c]) => c === "report_overlay_mode").map(([, a]) => a.mode);
const argsOf = (r: ReturnType<typeof rig>, cmd: string) => r.core.calls.filter(([c]) => c === cmd).map(([, a]) => a);
// The calls from the overlay's hide on, leaving out the loads of the snapshot the hidden window holds.
const fromTheHide = (r: ReturnType<typeof rig>) => {
  const names = r.core.names().filter((n) => n !== "get_workspace_snapshot");
  return names.slice(names.lastIndexOf("hide_overlay"));
};

// One screen of two assigned sections in one layer: Cmd+Tab restores it at once.
const restoreScreen = () => screen(0, [layer("Main", [section(1, { apps: [app(1)] }), section(2, { x: 800, apps: [app(2)] })])]);
// Two assigned layers: Cmd+Tab offers the layers.
const twoLayerScreen = () =>
  screen(0, [layer("A", [section(1, { apps: [app(1)] })]), layer("B", [section(1, { id: "b1", apps: [app(2)] }), section(2, { id: "b2", apps: [app(3)] })])], { active_layer: 1 });
// Three sections, the third empty: Cmd+Tab opens the editor.
const editScreen = (display = 0) =>
  screen(display, [layer("Main", [section(1, { apps: [app(1)] }), section(2, { x: 640, apps: [app(2)] }), section(3, { x: 1280 })])], { layout_setup_done: false });
const windows = [openWindow(31, "Zed", "notes"), openWindow(32, "alacritty", ""), openWindow(33, "Firefox", "Mail"), openWindow(34, "Émacs", "init.el")];

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("activation", () => {
  // The window shows what it showed until the overlay is hidden, and only then goes idle: in IDLE a
  // hidden window draws the next opening's screen picking, which must not be seen on the way out.
  // The snapshot it holds shows the layer before the switch: it draws nothing from it until the
  // fresh one, taken once the windows are raised, is in.
  it("restores a single one-layer screen: switch without raising, 380 ms, hide, idle, then raise", async () => {
    const r = await started(rig(snapshot([restoreScreen()], { digest: "before" })));
    r.bus.fire("trigger_overlay", { mode: "focus", reverse: false });
    await settle();
    expect(r.core.names().filter((n) => n !== "shell:emit")).toEqual([
      "set_overlay_ui_active",
      "report_overlay_mode",
      "get_workspace_snapshot",
      "show_overlay",
      "isolate_overlay_screen",
      "ws_switch_layer",
    ]);
    expect(argsOf(r, "ws_switch_layer")).toEqual([{ screenId: "screen-0", layerIndex: 0, raise: false }]);
    expect(argsOf(r, "isolate_overlay_screen")).toEqual([{ displayIndex: 0, interactive: false }]);
    r.world.snapshot = snapshot([restoreScreen()], { digest: "after" });
    await vi.advanceTimersByTimeAsync(379);
    expect(r.core.names()).not.toContain("hide_overlay");
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_SCREEN", leaving: true });
    // What was called, and what the window drew from, when it went idle.
    let idle: unknown = null;
    r.core.calls.length = 0;
    r.c.subscribe((s) => {
      if (idle === null && s.mode === "IDLE") idle = { calls: r.core.names(), snapshotPending: s.snapshotPending };
    });
    await vi.advanceTimersByTimeAsync(1);
    expect(idle).toEqual({ calls: ["set_overlay_ui_active", "hide_overlay"], snapshotPending: true });
    expect(r.core.names().filter((n) => n !== "shell:emit")).toEqual([
      "set_overlay_ui_active",
      "hide_overlay",
      "report_overlay_mode",
      "ws_raise_layer_windows",
      "get_workspace_snapshot",
    ]);
    expect(reported(r)).toEqual(["IDLE"]);
    expect(r.c.getState()).toMatchObject({ mode: "IDLE", activating: false, error: null, leaving: false, snapshot: { digest: "after" }, snapshotPending: false });
  });

  // Escape, then Cmd+Tab again, while a layer pick's restore waits out its pause: the restore is
  // about the opening before. It neither hides the new opening nor ends its keys.
  it("a restore overtaken by a new opening during its pause leaves that opening alone", async () => {
    const r = await started(rig(snapshot([twoLayerScreen(), editScreen(1)])));
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 1 });
    await settle();
    r.bus.fire("korvanta_overlay_digit", { digit: 1, press: 2 });
    await settle();
    expect(r.c.getState().mode).toBe("SELECT_LAYER");
    r.bus.fire("korvanta_overlay_digit", { digit: 1, press: 3 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_LAYER", leaving: true });
    r.bus.fire("overlay_hide");
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 4 });
    await settle();
    r.core.clear();
    await vi.advanceTimersByTimeAsync(400);
    expect(r.core.names()).not.toContain("hide_overlay");
    expect(argsOf(r, "set_overlay_ui_active")).toEqual([]);
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_SCREEN", leaving: false, activating: false });
  });

  // Once a layer is picked the overlay is being put away, and the window takes no key or click
  // until it is idle; a put-away overtaken meanwhile ends that at once. Either way the window ends
  // taking keys: idle, or in the newer change, never still leaving. The hide names the opening.
  it.each([
    { meanwhile: "Edit Layout pressed during the pause", picks: "tap", ends: "IDLE" },
    { meanwhile: "Edit Layout pressed during the pause", picks: "typed", ends: "IDLE" },
    { meanwhile: "Edit Layout pressed before the layer, its calls on their way", picks: "tap", ends: "IDLE" },
    { meanwhile: "another window's newer change adopted during the pause", picks: "tap", ends: "EDIT_LAYOUT" },
  ])("a layer picked by a $picks digit, then $meanwhile: the window ends in $ends, taking keys", async ({ meanwhile, picks, ends }) => {
    let release = () => {};
    const before = meanwhile.includes("before");
    const r = await started(
      rig(snapshot([twoLayerScreen(), editScreen(1)]), {
        show_overlay_interactive: () => (before ? new Promise((resolve) => (release = () => resolve(null))) : null),
      }),
    );
    let press = 1;
    const digit = (d: number) => (picks === "tap" ? r.bus.fire("korvanta_overlay_digit", { digit: d, press: ++press }) : r.c.keyDown(key(String(d))));
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 1 });
    await settle();
    digit(1);
    await settle();
    expect(r.c.getState().mode).toBe("SELECT_LAYER");
    if (before) void r.c.enterEditLayout();
    digit(1);
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_LAYER", leaving: true });
    if (before) release();
    else if (meanwhile.startsWith("Edit Layout")) void r.c.enterEditLayout();
    else {
      const stamp = { input: 9, local: 0, seq: 40 };
      r.bus.fire("korvanta_ui_sync", { mode: "EDIT_LAYOUT", selectedScreenId: "screen-0", selectedSectionId: null, assignTarget: null, error: null, source: "overlay-1", stamp });
    }
    await vi.advanceTimersByTimeAsync(400);
    expect(r.c.getState()).toMatchObject({ mode: ends, leaving: false });
    expect(argsOf(r, "hide_overlay")).toEqual(ends === "IDLE" ? [{ opening: 1 }] : []);
    if (ends === "IDLE") {
      r.bus.fire("trigger_overlay", { mode: "focus", delivery: 20 });
      await settle();
      press = 20;
      digit(1);
      await settle();
      expect(r.c.getState().mode).toBe("SELECT_LAYER");
    }
    r.c.keyDown(key("Escape"));
    await settle();
    expect(r.c.getState().mode).toBe(ends === "IDLE" ? "SELECT_SCREEN" : "IDLE");
  });

  it("enters SELECT_LAYER after switching the active layer and reloading the snapshot", async () => {
    const r = await started(
      rig(snapshot([twoLayerScreen()]), {
        ws_switch_layer: () => {
          r.world.snapshot = snapshot([twoLayerScreen()]);
          r.world.snapshot.workspace.screens[0].name = "Reloaded";
        },
      }),
    );
    r.bus.fire("trigger_overlay", { mode: "focus" });
    await settle();
    expect(argsOf(r, "ws_switch_layer")).toEqual([{ screenId: "screen-0", layerIndex: 1, raise: false }]);
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_LAYER", selectedScreen: { name: "Reloaded" }, error: null });
    // Isolated click-through first, then made to take the mouse for the layer cards.
    expect(argsOf(r, "isolate_overlay_screen")).toEqual([
      { displayIndex: 0, interactive: false },
      { displayIndex: 0, interactive: true },
    ]);
  });

  it("still enters SELECT_LAYER with the old screen when the switch fails", async () => {
    const r = await started(rig(snapshot([twoLayerScreen()]), { ws_switch_layer: () => Promise.reject("Unknown screen_id screen-0") }));
    r.bus.fire("trigger_overlay", { mode: "focus" });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_LAYER", selectedScreen: { id: "screen-0" }, error: "Unknown screen_id screen-0" });
  });

  it("passes through when every screen is trivial and reports IDLE after the optimistic mode", async () => {
    const r = await started(rig(snapshot([trivialScreen(0), trivialScreen(1)])));
    r.bus.fire("trigger_overlay", { mode: "focus" });
    await settle();
    expect(reported(r)).toEqual(["SELECT_SCREEN", "IDLE"]);
    expect(r.core.names()).toContain("hide_overlay");
    expect(r.core.names()).not.toContain("show_overlay");
    expect(argsOf(r, "set_overlay_ui_active")).toEqual([{ active: true }, { active: false, heard: 0 }]);
    expect(r.c.getState().mode).toBe("IDLE");
  });

  it.each([
    ["no Accessibility", { accessibility_trusted: false }, "SELECT_SCREEN", GRANT_ACCESSIBILITY],
    ["a trusted desktop", {}, "SELECT_SCREEN", null],
  ])("with %s the entered mode carries the error line", async (_, over, mode, error) => {
    const r = await started(rig(snapshot([editScreen(0), editScreen(1)], over)));
    r.bus.fire("trigger_overlay", { mode: "focus" });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode, error });
  });

  it("falls back to screen picking with the failure's text when the snapshot fails, reporting nothing more", async () => {
    const r = await started(rig(snapshot([]), { get_workspace_snapshot: () => Promise.reject(new Error("core gone")) }));
    r.bus.fire("trigger_overlay", { mode: "assign", pid: 7, cg_window_id: 70 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "ASSIGN_SCREEN", error: "core gone", assignTarget: { pid: 7, cg_window_id: 70 } });
    expect(reported(r)).toEqual(["ASSIGN_SCREEN"]);
  });

  it.each([
    [{ mode: "assign", cg_window_id: 70 }, null],
    [{ mode: "assign", pid: 7, cg_window_id: 0 }, null],
    [{ mode: "assign", pid: 7, cg_window_id: 70, app_name: "Mail" }, { pid: 7, cg_window_id: 70, app_name: "Mail" }],
  ])("an assign trigger %o enters ASSIGN_SCREEN with target %o", async (trigger, target) => {
    const r = await started(rig(snapshot([editScreen()])));
    r.bus.fire("trigger_overlay", trigger);
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "ASSIGN_SCREEN", assignTarget: target });
    expect(r.core.names()).toContain("show_overlay");
  });

  // Cmd+Tab again while the activation of the opening before still runs (the core opens anew
  // without an overlay_hide while the overlay no longer takes keys): the newer opening overtakes it.
  // The older activation takes no further step, its snapshot, whenever it comes, is not kept over
  // the newer one's, and the window tells the core it draws the newer opening, also when the view
  // is the same. A repeat of the trigger that runs is no new opening.
  it.each([
    { newer: "focus", first: "the older snapshot" },
    { newer: "edit_layout", first: "the newer snapshot" },
  ])("a $newer trigger while one runs overtakes it, $first coming first", async ({ newer, first }) => {
    const answers: (() => void)[] = [];
    const loads: string[] = [];
    const r = await started(
      rig(snapshot([]), {
        get_workspace_snapshot: () => {
          const digest = loads.length === 0 ? "older" : "newer";
          loads.push(digest);
          return new Promise((resolve) => answers.push(() => resolve(snapshot([editScreen(0), editScreen(1)], { digest }))));
        },
      }),
    );
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 1 });
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 1 });
    await settle();
    r.bus.fire("trigger_overlay", { mode: newer, delivery: 2 });
    await settle();
    for (const answer of first === "the older snapshot" ? answers : answers.reverse()) answer();
    await settle();
    expect(r.core.names(true).filter((n) => n === "consume_overlay_trigger")).toHaveLength(3);
    expect(loads).toEqual(["older", "newer"]);
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_SCREEN", intent: newer, activating: false, snapshot: { digest: "newer" } });
    expect(argsOf(r, "show_overlay")).toHaveLength(1);
    expect(argsOf(r, "report_overlay_drawn").at(-1)).toMatchObject({ opening: 2 });
  });

  it("a dismissal while the activation waits ends it: the overlay is not shown again and no mode follows", async () => {
    for (const event of ["overlay_hide", "workspace_reset"]) {
      let release = () => {};
      const r = await started(
        rig(snapshot([editScreen(0), editScreen(1)]), {
          get_workspace_snapshot: () => new Promise((resolve) => (release = () => resolve(snapshot([editScreen(0), editScreen(1)])))),
        }),
      );
      r.bus.fire("trigger_overlay", { mode: "focus" });
      await settle();
      expect(reported(r)).toEqual(["SELECT_SCREEN"]);
      r.bus.fire(event);
      release();
      await settle();
      expect(r.core.names().filter((n) => n.startsWith("show_overlay"))).toEqual([]);
      expect(reported(r)).toEqual(["SELECT_SCREEN"]);
      expect(r.c.getState()).toMatchObject({ mode: "IDLE", activating: false });
    }
  });

  it("drops only repeats of the delivery that opened the overlay; an equal fresh request opens afresh", async () => {
    const r = await started(rig(snapshot([editScreen(0), editScreen(1)])));
    const pickFirstScreen = async () => {
      r.bus.fire("korvanta_overlay_digit", { digit: 1 });
      await settle();
      expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedScreen: { display_index: 0 } });
      r.core.clear();
    };
    r.bus.fire("trigger_overlay", { mode: "focus", reverse: false, delivery: 7 });
    await settle();
    await pickFirstScreen();
    r.bus.fire("trigger_overlay", { mode: "focus", reverse: false, delivery: 7 });
    await settle();
    expect(r.core.names(true)).toEqual(["consume_overlay_trigger"]);
    expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedScreen: { display_index: 0 } });
    // A newer delivery, and the settings button pressed twice (a request sent once each time).
    for (const trigger of [{ mode: "focus", reverse: false, delivery: 8 }, { mode: "edit_layout" }, { mode: "edit_layout" }]) {
      r.bus.fire("trigger_overlay", trigger);
      await settle();
      expect(r.c.getState()).toMatchObject({ mode: "SELECT_SCREEN", intent: trigger.mode, selectedScreen: null });
      await pickFirstScreen();
    }
  });

  it("takes a trigger still pending at start and again when the window gains focus", async () => {
    const pending: unknown[] = [{ mode: "edit_layout" }, { mode: "edit_layout" }];
    const r = rig(snapshot([]), { take_pending_overlay_trigger: () => pending.shift() ?? null });
    expect(r.c.getState().listening).toBe(false);
    await r.c.start();
    await settle();
    expect(r.c.getState().listening).toBe(true);
    expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedScreen: null });
    r.bus.fire("overlay_hide");
    r.bus.fire("shell:focus-changed", false);
    await settle();
    expect(r.c.getState().mode).toBe("IDLE");
    r.bus.fire("shell:focus-changed", true);
    await settle();
    expect(r.c.getState().mode).toBe("EDIT_LAYOUT");
  });
});

describe("Escape ladder", () => {

  it("leaves Escape alone when idle", async () => {
    const r = await started(rig(snapshot([editScreen()])));
    const esc = key("Escape");
    r.c.keyDown(esc);
    expect(esc.prevented).toBe(false);
    expect(r.core.calls).toEqual([]);
  });

  it("steps SELECT_APP back to the editor, and the editor out of the overlay", async () => {
    const r = await started(rig(snapshot([editScreen()], { open_windows: windows })));
    r.bus.fire("trigger_overlay", { mode: "edit_layout" });
    await settle();
    r.bus.fire("korvanta_overlay_digit", { digit: 2 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_APP", selectedSection: { id: "sec-2" } });
    const esc = key("Escape");
    r.c.keyDown(esc);
    expect(esc.prevented).toBe(true);
    expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedSection: null });
    r.c.keyDown(key("Escape"));
    await settle();
    expect(r.c.getState().mode).toBe("IDLE");
    expect(fromTheHide(r)).toEqual(["hide_overlay", "report_overlay_mode", "shell:emit"]);
  });

  it.each([
    ["SELECT_LAYER", { mode: "focus" }, [twoLayerScreen()], "SELECT_SCREEN"],
    ["ASSIGN_SECTION", { mode: "assign", pid: 7, cg_window_id: 70 }, [editScreen()], "ASSIGN_SCREEN"],
  ])("steps %s back to screen picking on every display", async (_, trigger, screens, back) => {
    const r = await started(rig(snapshot(screens)));
    r.bus.fire("trigger_overlay", trigger);
    await settle();
    if (trigger.mode === "assign") {
      r.bus.fire("korvanta_overlay_digit", { digit: 1 });
      await settle();
    }
    r.core.clear();
    r.c.keyDown(key("Escape"));
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: back, selectedScreen: null });
    expect(argsOf(r, "isolate_overlay_screen")).toEqual([{ displayIndex: null, interactive: false }]);
    expect(reported(r)).toEqual([back]);
  });

  // The first opening after the start, no tip seen yet: the tips show over its views but take none
  // of the user's keys. The activation leaves the overlay taking the mouse for the tip; a digit acts
  // once; one Escape steps back, as in every later opening, and the tip shown counts as answered.
  it.each([
    { typed: [], shown: "SELECT_SCREEN", tip: "select_screen", back: "IDLE" },
    { typed: ["1"], shown: "EDIT_LAYOUT", tip: "edit_sections", back: "IDLE" },
    { typed: ["1", "2"], shown: "SELECT_APP", tip: "select_app", back: "EDIT_LAYOUT" },
  ])("with the tip over $shown, one Escape goes back to $back", async ({ typed, shown, tip, back }) => {
    const seen: string[] = [];
    const coach = new Coach({ markSeen: (id) => seen.push(id), readPrefs: async () => ({ coach_seen: [] }), viewport: () => ({ width: 1920, height: 1080 }) });
    const empty = screen(0, [layer("Main", [section(1), section(2, { x: 640 }), section(3, { x: 1280 })])], { layout_setup_done: false });
    const r = await started(rig(snapshot([empty, editScreen(1)], { open_windows: windows }, false), {}, "overlay-0", new Bus(), coach));
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 1 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_SCREEN", coachStep: { id: "select_screen" } });
    expect(r.core.names().filter((n) => n.startsWith("show_overlay")).at(-1)).toBe("show_overlay_interactive");
    for (const digit of typed) {
      r.c.keyDown(key(digit));
      await settle();
    }
    expect(r.c.getState()).toMatchObject({ mode: shown, coachStep: { id: tip } });
    expect(reported(r)).toEqual(["SELECT_SCREEN", "SELECT_SCREEN", ...["EDIT_LAYOUT", "SELECT_APP"].slice(0, typed.length)]);
    r.core.clear();
    const esc = key("Escape");
    r.c.keyDown(esc);
    await settle();
    expect(esc.prevented).toBe(true);
    expect(r.c.getState().mode).toBe(back);
    expect(seen).toContain(tip);
    // The window being put away asks for nothing more to be shown, for a tip or anything else.
    if (back === "IDLE") expect(r.core.names().filter((n) => n.startsWith("show_overlay") || n.startsWith("isolate"))).toEqual([]);
  });
});

describe("digits", () => {
  it("waits for the first snapshot, then applies a digit typed during the activation", async () => {
    let release = () => {};
    const snap = snapshot([editScreen(0), editScreen(1)]);
    const r = await started(rig(snap, { get_workspace_snapshot: () => new Promise((resolve) => (release = () => resolve(structuredClone(snap)))) }));
    r.bus.fire("trigger_overlay", { mode: "focus" });
    r.bus.fire("korvanta_overlay_digit", { digit: 2 });
    expect(r.c.getState().pressedDigit).toBe(2);
    expect(r.c.getState().selectedScreen).toBeNull();
    release();
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedScreen: { id: "screen-1" } });
  });

  // The trigger names the desktop it opens on. When the window holds that desktop's snapshot, a
  // digit acts on it at once and the activation yields to it; when the desktop has changed (here
  // display 1's screen is another one now), the digit waits for the opening's own snapshot and acts
  // on that: it never picks a screen the desktop no longer has.
  it.each([
    { desktop: "the same desktop", now: "screen-1", atOnce: true },
    { desktop: "a changed desktop", now: "screen-9", atOnce: false },
  ])("on a later activation on $desktop, a digit acts on the snapshot of the desktop as it is", async ({ now, atOnce }) => {
    let release = () => {};
    const before = snapshot([editScreen(0), editScreen(1)], { digest: "before" });
    const after = now === "screen-1" ? before : snapshot([editScreen(0), { ...editScreen(1), id: now }], { digest: "after" });
    let serve = before;
    const r = await started(rig(before, { get_workspace_snapshot: () => new Promise((resolve) => (release = () => resolve(structuredClone(serve)))) }));
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 1, snapshot_digest: "before" });
    release();
    await settle();
    r.bus.fire("overlay_hide");
    release();
    await settle();
    r.core.clear();
    serve = after;
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 2, snapshot_digest: after.digest });
    await settle();
    r.bus.fire("korvanta_overlay_digit", { digit: 2, press: 3 });
    await settle();
    expect(r.c.getState()).toMatchObject(
      atOnce ? { mode: "EDIT_LAYOUT", selectedScreen: { id: now }, activating: true } : { mode: "SELECT_SCREEN", selectedScreen: null, pressedDigit: 2 },
    );
    release();
    await settle();
    // The activation's own decision (SELECT_SCREEN) is older than the pick and is not put back.
    expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedScreen: { id: now }, activating: false });
    expect(reported(r)).toEqual(["SELECT_SCREEN", "EDIT_LAYOUT"]);
    if (atOnce) expect(r.core.names()).not.toContain("show_overlay");
  });

  it("a tap digit whose press another window has acted on is not applied again", async () => {
    const r = await started(rig(snapshot([editScreen(0), editScreen(1)]), {}, "overlay-1"));
    r.bus.fire("trigger_overlay", { mode: "edit_layout", delivery: 1 });
    await settle();
    const sync = { mode: "SELECT_SCREEN", selectedScreenId: null, selectedSectionId: null, assignTarget: null, error: null, source: "overlay-0", stamp: { input: 2, local: 0, seq: 9 } };
    r.bus.fire("korvanta_ui_sync", sync);
    r.bus.fire("korvanta_overlay_digit", { digit: 2, press: 2 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_SCREEN", selectedScreen: null });
    // A later press counts; an older sync does not undo it.
    r.bus.fire("korvanta_overlay_digit", { digit: 2, press: 4 });
    r.bus.fire("korvanta_ui_sync", { ...sync, stamp: { input: 3, local: 0, seq: 20 } });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedScreen: { id: "screen-1" } });
  });

  it("a digit queued during an activation that ends in IDLE is dropped, not applied in a later one", async () => {
    const restoring = snapshot([restoreScreen()]);
    const r = await started(rig(restoring));
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 1 });
    await settle();
    r.bus.fire("korvanta_overlay_digit", { digit: 2 }); // during the restore's pause
    await vi.advanceTimersByTimeAsync(400);
    expect(r.c.getState()).toMatchObject({ mode: "IDLE", activating: false });
    r.world.snapshot = snapshot([editScreen()]);
    r.core.clear();
    r.bus.fire("trigger_overlay", { mode: "edit_layout" });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedSection: null });
    expect(reported(r)).not.toContain("SELECT_APP");
  });

  it("ignores a key press that echoes a tap digit within 2000 ms, and always prevents its default", async () => {
    const r = await started(rig(snapshot([editScreen(0), editScreen(1), editScreen(2)])));
    r.bus.fire("trigger_overlay", { mode: "focus" });
    await settle();
    r.bus.fire("korvanta_overlay_digit", { digit: 9 });
    await vi.advanceTimersByTimeAsync(2000);
    const echo = key("1");
    r.c.keyDown(echo);
    expect(echo.prevented).toBe(true);
    expect(r.c.getState().selectedScreen).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    r.c.keyDown(key("1"));
    expect(r.c.getState().selectedScreen?.id).toBe("screen-0");
  });

  it("flashes for 320 ms after the last flash", async () => {
    const r = await started(rig(snapshot([editScreen(0), editScreen(1)])));
    r.bus.fire("trigger_overlay", { mode: "focus" });
    await settle();
    r.bus.fire("korvanta_overlay_digit", { digit: 7 });
    expect(r.c.getState()).toMatchObject({ pressedDigit: 7, digitFlashId: 1 });
    await vi.advanceTimersByTimeAsync(200);
    r.bus.fire("korvanta_overlay_digit", { digit: 8 });
    await vi.advanceTimersByTimeAsync(319);
    expect(r.c.getState()).toMatchObject({ pressedDigit: 8, digitFlashId: 2 });
    await vi.advanceTimersByTimeAsync(1);
    expect(r.c.getState().pressedDigit).toBeNull();
  });

  it("drops digits on windows whose display is not the selected screen's", async () => {
    const bus = new Bus();
    const snap = snapshot([editScreen(0), editScreen(1)], { open_windows: windows });
    const r0 = await started(rig(snap, {}, "overlay-0", bus));
    const r1 = await started(rig(snap, {}, "overlay-1", bus));
    bus.fire("trigger_overlay", { mode: "focus" });
    await settle();
    bus.fire("korvanta_overlay_digit", { digit: 2 });
    await settle();
    r0.core.clear();
    r1.core.clear();
    bus.fire("korvanta_overlay_digit", { digit: 3 });
    await settle();
    // Display 0's window only follows display 1's picker (and refreshes while it shows).
    expect(new Set(r0.core.names())).toEqual(new Set(["get_workspace_snapshot"]));
    expect(r1.c.getState()).toMatchObject({ mode: "SELECT_APP", selectedSection: { id: "sec-3" } });
    expect(r0.c.getState()).toMatchObject({ mode: "SELECT_APP", selectedSection: { id: "sec-3" } });
  });

  // The trigger named no window to place: no section digit could act in the section panel.
  it("a screen digit under an assign trigger without a target puts the overlay away", async () => {
    const r = await started(rig(snapshot([editScreen(0), editScreen(1)])));
    r.bus.fire("trigger_overlay", { mode: "assign", pid: 7, cg_window_id: 0 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "ASSIGN_SCREEN", assignTarget: null });
    r.bus.fire("korvanta_overlay_digit", { digit: 1 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "IDLE", selectedScreen: null });
    expect(reported(r)).toEqual(["ASSIGN_SCREEN", "ASSIGN_SCREEN", "IDLE"]);
    expect(fromTheHide(r)).toEqual(["hide_overlay", "report_overlay_mode", "shell:emit"]);
  });

  it("in SELECT_LAYER a digit past the last layer flashes and does nothing else", async () => {
    const r = await started(rig(snapshot([twoLayerScreen()])));
    r.bus.fire("trigger_overlay", { mode: "focus" });
    await settle();
    r.core.clear();
    r.bus.fire("korvanta_overlay_digit", { digit: 3 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_LAYER", pressedDigit: 3 });
    expect(r.core.calls).toEqual([]);
    r.bus.fire("korvanta_overlay_digit", { digit: 1 });
    await vi.advanceTimersByTimeAsync(400);
    expect(argsOf(r, "ws_raise_layer_windows")).toEqual([{ screenId: "screen-0", layerIndex: 0 }]);
  });
});

describe("held digit and window picking", () => {
  async function picking(over: Over = {}, open = windows) {
    const r = await started(rig(snapshot([editScreen()], { open_windows: open }), over));
    r.bus.fire("trigger_overlay", { mode: "edit_layout" });
    await settle();
    return r;
  }

  it("ignores the opening digit while held and for 200 ms after its key-up, from the tap", async () => {
    const r = await picking();
    r.bus.fire("korvanta_overlay_digit", { digit: 3 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_APP", selectedSection: { id: "sec-3" } });
    r.bus.fire("korvanta_overlay_digit", { digit: 3 });
    r.bus.fire("korvanta_overlay_digit_up", { digit: 3 });
    await vi.advanceTimersByTimeAsync(199);
    r.bus.fire("korvanta_overlay_digit", { digit: 3 });
    await settle();
    expect(r.core.names()).not.toContain("ws_assign_window_to_section");
    await vi.advanceTimersByTimeAsync(1);
    r.bus.fire("korvanta_overlay_digit", { digit: 3 });
    await settle();
    // Sorted: alacritty, Émacs, Firefox, Zed: the third is Firefox.
    expect(argsOf(r, "ws_assign_window_to_section")[0]).toMatchObject({ pid: 33, sectionId: "sec-3", cgWindowId: 330 });
  });

  it("releases a digit pressed in the window by that key's own key-up", async () => {
    const r = await picking();
    r.c.keyDown(key("3"));
    r.c.keyDown(key("3"));
    await settle();
    expect(r.c.getState().mode).toBe("SELECT_APP");
    r.c.keyUp(key("3"));
    await vi.advanceTimersByTimeAsync(201);
    r.c.keyDown(key("3"));
    await settle();
    expect(argsOf(r, "ws_assign_window_to_section")).toHaveLength(1);
  });

  it("assigns with a null title, both key forms and no raise, then returns to the editor", async () => {
    const r = await picking();
    r.c.openSectionAppPicker(section(3), null);
    await r.c.pickOpenWindowForSelectedSection(32, 0, "", 320);
    expect(argsOf(r, "ws_assign_window_to_section")).toEqual([
      { pid: 32, sectionId: "sec-3", cgWindowId: 320, cg_window_id: 320, windowIndex: 0, window_index: 0, windowTitle: null, window_title: null, raise: false },
    ]);
    expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedSection: null, error: null });
  });

  it("focuses a window the section already holds and assigns nothing", async () => {
    const r = await picking();
    r.c.openSectionAppPicker(section(2), null);
    await r.c.pickOpenWindowForSelectedSection(102, 0, "", 502);
    expect(argsOf(r, "focus_app_in_section")).toEqual([{ screenId: "screen-0", sectionKey: 2, appKey: 2 }]);
    expect(r.core.names()).not.toContain("ws_assign_window_to_section");
  });

  it("dismisses and marks the layout set up when the last empty section is filled", async () => {
    const r = await picking({
      ws_assign_window_to_section: () => {
        r.world.snapshot.workspace.screens[0].layers[0].sections[2].apps = [app(3)];
      },
    });
    r.c.openSectionAppPicker(section(3), null);
    await r.c.pickOpenWindowForSelectedSection(33, 0, "Mail", 330);
    await settle();
    expect(argsOf(r, "mark_layout_setup_done")).toEqual([{ screenId: "screen-0" }]);
    expect(fromTheHide(r)).toEqual(["hide_overlay", "report_overlay_mode", "shell:emit"]);
    expect(r.c.getState()).toMatchObject({ mode: "IDLE", layoutSetupDone: true });
  });

  it.each([
    ["no window id", 0, "sec-3", NO_WINDOW_ID],
    ["a vanished section", 330, "gone", SECTION_GONE],
  ])("refuses %s before any command", async (_, cg, sectionId, error) => {
    const r = await picking();
    r.c.openSectionAppPicker(section(3), null);
    if (sectionId === "gone") r.world.snapshot.workspace.screens[0].layers[0].sections.splice(2, 1);
    await settle();
    r.core.clear();
    await r.c.pickOpenWindowForSelectedSection(33, 0, "Mail", cg);
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_APP", error });
    expect(r.core.names()).toEqual(["get_workspace_snapshot"]);
  });

  it("shows the core's rejection of an assignment in the error line", async () => {
    const r = await picking({ ws_assign_window_to_section: () => Promise.reject("Window not found") });
    r.c.openSectionAppPicker(section(3), null);
    await r.c.pickOpenWindowForSelectedSection(33, 0, "Mail", 330);
    expect(r.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", error: "Window not found" });
  });

  it("refreshes the snapshot on entering the picker and every 750 ms while it stays", async () => {
    const r = await picking();
    r.core.clear();
    r.c.openSectionAppPicker(section(1), null);
    await settle();
    const loads = () => r.core.names().filter((n) => n === "get_workspace_snapshot").length;
    expect(loads()).toBe(1);
    await vi.advanceTimersByTimeAsync(1500);
    expect(loads()).toBe(3);
    r.c.keyDown(key("Escape"));
    await vi.advanceTimersByTimeAsync(1500);
    expect(loads()).toBe(3);
  });
});

describe("a digit typed the moment an opening begins", () => {
  // A window that knows the desktop waits, before it says what it shows, for the frame that takes
  // the previous opening's cards away; a digit typed meanwhile is newer than the opening, and the
  // opening's later steps yield to it. Neither carries the core's number here (a request sent once,
  // a key typed in the window): the window orders them itself.
  it("picks its screen in a later opening, and the opening does not take the pick back", async () => {
    const { clock, nextFrame } = frameClock();
    const drawFrames = async () => {
      for (let i = 0; i < 5; ++i) await nextFrame();
    };
    const bus = new Bus();
    const core = fakeCore(bus, (cmd) => (cmd === "get_workspace_snapshot" ? snapshot([restoreScreen()]) : null));
    const c = new OverlayController({ core, label: "overlay-0", clock });
    await c.start();
    const assign = { mode: "assign", pid: 7, cg_window_id: 70, app_name: "Mail" };
    bus.fire("trigger_overlay", assign);
    await drawFrames();
    expect(c.getState().mode).toBe("ASSIGN_SCREEN");
    bus.fire("overlay_hide");
    await drawFrames();
    expect(c.getState().mode).toBe("IDLE");

    bus.fire("trigger_overlay", assign);
    bus.fire("korvanta_overlay_digit", { digit: 1 });
    await drawFrames();
    expect(c.getState()).toMatchObject({ mode: "ASSIGN_SECTION", selectedScreen: { id: "screen-0" } });
    await vi.advanceTimersByTimeAsync(1000);
    await drawFrames();
    expect(c.getState()).toMatchObject({ mode: "ASSIGN_SECTION", selectedScreen: { id: "screen-0" } });
    expect(reported({ core } as ReturnType<typeof rig>).slice(-1)).toEqual(["ASSIGN_SECTION"]);
  });
});

describe("what the window draws", () => {
  it("is the screen picking of the first Cmd+Tab before that Cmd+Tab, once prepared", async () => {
    const r = await started(rig(snapshot([twoLayerScreen(), trivialScreen(1)], { digest: "now" })));
    expect(drawnModel(r.c.getState(), 0)).toBeNull();
    await r.c.prepare();
    expect(drawnModel(r.c.getState(), 0)).toMatchObject({ mode: "SELECT_SCREEN", selectedScreen: null });
    expect(r.c.getState().mode).toBe("IDLE");
    expect(r.core.names()).toEqual(["get_workspace_snapshot"]);
    // Prepared again, or once the desktop is known, it loads nothing more.
    await r.c.prepare();
    expect(r.core.names()).toEqual(["get_workspace_snapshot"]);
  });

  // The core keeps a window off the screen while it draws something other than the opening's own
  // view or nothing: it is told what the window draws (the screen picking kept ready for a Cmd+Tab
  // on a desktop, a view of an opening, or nothing) only once that frame is drawn, and a change
  // made while a frame was on its way is told only with a frame of its own.
  it("is told to the core once it is drawn", async () => {
    const { clock, nextFrame } = frameClock();
    const desk = (digest: string) => snapshot([editScreen(0), editScreen(1)], { digest });
    let serve = desk("before");
    let release = () => {};
    let hold = false;
    const bus = new Bus();
    const core = fakeCore(bus, (cmd) => {
      if (cmd !== "get_workspace_snapshot") return null;
      const reply = structuredClone(serve);
      return hold ? new Promise((resolve) => (release = () => resolve(reply))) : reply;
    });
    const c = new OverlayController({ core, label: "overlay-0", clock });
    await c.start();
    // A page that starts (or starts again) says what it draws from its first frame: the core may
    // still hold what an earlier page of the window drew.
    const drawnAll = () => argsOf({ core } as ReturnType<typeof rig>, "report_overlay_drawn");
    expect(drawnAll()).toEqual([]);
    await nextFrame();
    expect(drawnAll()).toEqual([{}]);
    const told = () => drawnAll().slice(1);
    // An opening on the desktop of `digest`, its snapshot held until released.
    const open = async (digest: string, delivery: number) => {
      serve = desk(digest);
      hold = true;
      bus.fire("trigger_overlay", { mode: "focus", delivery, snapshot_digest: digest });
      await settle();
    };
    const hide = async () => {
      hold = false;
      bus.fire("overlay_hide");
      await settle();
      await nextFrame();
    };

    await open("before", 1);
    release();
    await settle();
    expect(told()).toEqual([]);
    await nextFrame();
    // The opening's screen picking: a view of it, and what the next Cmd+Tab on this desktop opens on.
    expect(told()).toEqual([{ opening: 1, ready: "before" }]);
    await hide();
    expect(told()).toEqual([{ opening: 1, ready: "before" }, { ready: "before" }]);

    // On another desktop: nothing drawn, told once drawn; then the opening's own view.
    await open("now", 2);
    expect(c.getState()).toMatchObject({ mode: "SELECT_SCREEN", snapshotPending: true });
    expect(told()).toHaveLength(2);
    await nextFrame();
    expect(told().slice(2)).toEqual([{}]);
    release();
    await settle();
    expect(told()).toHaveLength(3);
    await nextFrame();
    await hide();
    expect(told().slice(2)).toEqual([{}, { opening: 2, ready: "now" }, { ready: "now" }]);

    // Dismissed again before the frame that took the view away: the window draws what it drew,
    // and the core, told nothing in between, still knows it.
    await open("later", 3);
    bus.fire("overlay_hide");
    await settle();
    await nextFrame();
    await nextFrame();
    expect(c.getState()).toMatchObject({ mode: "IDLE", snapshot: { digest: "now" } });
    expect(told().slice(5)).toEqual([]);
  });
});

describe("core events and sync between windows", () => {
  // A window that heard no numbered input says so with 0: a word without it would pass in the core
  // for one about the opening that stands.
  it.each([
    [{ mode: "focus", delivery: 5 }, 5],
    [{ mode: "focus" }, 0],
  ])("tells the core it no longer takes keys with the newest input it has heard: %o, %d", async (trigger, heard) => {
    const through = await started(rig(snapshot([trivialScreen(0), trivialScreen(1)])));
    through.bus.fire("trigger_overlay", trigger);
    await settle();
    expect(argsOf(through, "set_overlay_ui_active")).toEqual([{ active: true }, { active: false, heard }]);

    const hidden = await started(rig(snapshot([editScreen(0), editScreen(1)])));
    hidden.bus.fire("trigger_overlay", { mode: "focus", delivery: 5 });
    await settle();
    hidden.bus.fire("korvanta_overlay_digit", { digit: 1, press: 6 });
    await settle();
    hidden.bus.fire("overlay_hide");
    await settle();
    expect(argsOf(hidden, "set_overlay_ui_active").at(-1)).toEqual({ active: false, heard: 6 });
  });

  it("a mode another window sent before it heard the dismissal does not open this one again", async () => {
    const bus = new Bus();
    const snap = snapshot([editScreen(0), editScreen(1)]);
    const r1 = await started(rig(snap, {}, "overlay-1", bus));
    const sync = (mode: string) => ({ mode, selectedScreenId: "screen-0", selectedSectionId: null, assignTarget: null, error: null, source: "overlay-0" });
    bus.fire("trigger_overlay", { mode: "focus", delivery: 1 });
    await settle();
    bus.fire("overlay_hide");
    bus.fire("korvanta_ui_sync", sync("SELECT_LAYER"));
    await settle();
    expect(r1.c.getState()).toMatchObject({ mode: "IDLE", selectedScreen: null });
    // The next trigger opens the overlay again, and the other window's modes count once more.
    bus.fire("trigger_overlay", { mode: "focus", delivery: 2 });
    await settle();
    bus.fire("korvanta_ui_sync", sync("SELECT_LAYER"));
    expect(r1.c.getState()).toMatchObject({ mode: "SELECT_LAYER", selectedScreen: { id: "screen-0" } });
  });

  // The other display's window opened first and the user picked a screen there; this window's
  // activation, still waiting on the core, must not put its older decision back over that pick.
  it("an activation that another window's sync moved on meanwhile ends without a mode of its own", async () => {
    let release = () => {};
    const r = await started(
      rig(snapshot([twoLayerScreen(), editScreen(1)]), {
        show_overlay: () => new Promise((resolve) => (release = () => resolve(null))),
      }, "overlay-1"),
    );
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 1 });
    await settle();
    expect(r.core.names()).toContain("show_overlay");
    r.bus.fire("korvanta_ui_sync", { mode: "SELECT_LAYER", selectedScreenId: "screen-0", selectedSectionId: null, assignTarget: null, error: null, source: "overlay-0" });
    release();
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_LAYER", selectedScreen: { id: "screen-0" }, activating: false });
    expect(reported(r)).toEqual(["SELECT_SCREEN"]);
  });

  // The page heard the trigger only after another window's pick of a later press had reached it:
  // it follows that pick without an activation of its own, and says it draws that opening.
  it("a window that follows another into an opening it heard late names that opening", async () => {
    const r = await started(rig(snapshot([twoLayerScreen(), editScreen(1)])));
    const stamp = { input: 3, local: 0, seq: 4 };
    r.bus.fire("korvanta_ui_sync", { mode: "SELECT_LAYER", selectedScreenId: "screen-0", selectedSectionId: null, assignTarget: null, error: null, source: "overlay-1", stamp });
    r.bus.fire("trigger_overlay", { mode: "focus", delivery: 2 });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_LAYER", activating: false });
    expect(r.core.names()).not.toContain("set_overlay_ui_active");
    expect(argsOf(r, "report_overlay_drawn").at(-1)).toMatchObject({ opening: 2 });
  });

  // A step the user started waits on the core; Escape hides the overlay meanwhile. When the core
  // answers, the step must not open the overlay again in this window.
  it.each([
    ["picking a screen with layers", "focus", "ws_switch_layer", [twoLayerScreen(), editScreen(1)], async (r: ReturnType<typeof rig>) => {
      r.bus.fire("korvanta_overlay_digit", { digit: 1 });
    }],
    ["picking a window in the editor", "edit_layout", "ws_assign_window_to_section", [editScreen()], async (r: ReturnType<typeof rig>) => {
      r.c.openSectionAppPicker(section(3), null);
      void r.c.pickOpenWindowForSelectedSection(32, 0, "", 320);
    }],
    ["entering the editor from the layers", "focus", "show_overlay_interactive", [twoLayerScreen()], async (r: ReturnType<typeof rig>) => {
      void r.c.enterEditLayout();
    }],
  ])("a dismissal while %s waits on the core leaves the window idle", async (_, mode, waits, screens, step) => {
    let release = () => {};
    const r = await started(
      rig(snapshot(screens, { open_windows: windows }), {
        [waits]: () => new Promise((resolve) => (release = () => resolve(null))),
      }),
    );
    r.bus.fire("trigger_overlay", { mode });
    await settle();
    await step(r);
    await settle();
    expect(r.core.names()).toContain(waits);
    r.bus.fire("overlay_hide");
    const before = reported(r).length;
    release();
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "IDLE", selectedScreen: null });
    expect(reported(r).slice(before)).toEqual([]);
  });

  it("keeps two windows on one bus in step, ignoring a window's own broadcast", async () => {
    const bus = new Bus();
    const snap = snapshot([editScreen(0), editScreen(1)], { open_windows: windows });
    const r0 = await started(rig(snap, {}, "overlay-0", bus));
    const r1 = await started(rig(snap, {}, "overlay-1", bus));
    bus.fire("trigger_overlay", { mode: "edit_layout" });
    await settle();
    // Only display 1's window opens the picker, by click.
    r1.c.keyDown(key("2"));
    await settle();
    r1.c.openSectionAppPicker(section(1, { id: "sec-1" }), null);
    await settle();
    expect(r0.c.getState()).toMatchObject({ mode: "SELECT_APP", selectedScreen: { id: "screen-1" }, selectedSection: { id: "sec-1" } });
    expect(reported(r0)).toEqual(["SELECT_SCREEN", "SELECT_SCREEN"]);
    // The receiver holds the section's key: a 1 from the tap does not pick in display 1's window.
    r1.core.clear();
    bus.fire(
      "korvanta_ui_sync",
      { mode: "SELECT_APP", selectedScreenId: "screen-1", selectedSectionId: "sec-1", assignTarget: null, error: null, source: "overlay-0" },
    );
    bus.fire("korvanta_overlay_digit", { digit: 1 });
    await settle();
    expect(r1.core.names()).not.toContain("ws_assign_window_to_section");
    bus.fire("korvanta_ui_sync", { mode: "EDIT_LAYOUT", selectedScreenId: null, selectedSectionId: null, assignTarget: null, error: "x", source: "overlay-1" });
    expect(r1.c.getState().mode).toBe("SELECT_APP");
  });

  it("overlay_hide returns to IDLE without a report and marks a complete layout left in the editor", async () => {
    const full = screen(0, [layer("Main", [section(1, { apps: [app(1)] }), section(2, { apps: [app(2)] })])], { layout_setup_done: false });
    const r = await started(rig(snapshot([full])));
    r.bus.fire("trigger_overlay", { mode: "edit_layout" });
    await settle();
    r.bus.fire("korvanta_overlay_digit", { digit: 1 });
    await settle();
    r.core.clear();
    r.bus.fire("overlay_hide");
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "IDLE", selectedScreen: null, layoutSetupDone: true });
    // The snapshot held is taken again once the layout is marked: it shows the desktop as it is.
    expect(r.core.names()).toEqual(["set_overlay_ui_active", "get_workspace_snapshot", "mark_layout_setup_done", "get_workspace_snapshot"]);
  });

  it("workspace_reset drops the snapshot and the queued digit", async () => {
    const r = await started(rig(snapshot([editScreen(0), editScreen(1)])));
    r.bus.fire("trigger_overlay", { mode: "focus" });
    r.bus.fire("korvanta_overlay_digit", { digit: 2 });
    r.bus.fire("workspace_reset");
    await settle();
    // The reset also ended the activation; the digit queued for it never applies.
    expect(r.c.getState()).toMatchObject({ mode: "IDLE", selectedScreen: null });
    r.bus.fire("trigger_overlay", { mode: "focus" });
    await settle();
    expect(r.c.getState()).toMatchObject({ mode: "SELECT_SCREEN", selectedScreen: null });
    r.bus.fire("workspace_reset");
    expect(r.c.getState()).toMatchObject({ mode: "IDLE", snapshot: null, layoutSetupDone: false });
  });
});
