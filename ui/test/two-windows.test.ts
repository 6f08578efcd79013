// Two overlay windows on a two-display desktop, opened while the user presses 1 once: whatever
// order their answers and syncs come in, both end in one mode, and the press acts once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { app, layer, openWindow, screen, section, snapshot } from "./fixtures";
import { Desk } from "./two-windows";

const settle = () => vi.advanceTimersByTimeAsync(0);
const key = (k: string) => ({ key: k, preventDefault: () => {} });

// Two displays whose layouts are not set up: picking either opens its editor.
const desktop = () => {
  const edit = (display: number) =>
    screen(display, [layer("Main", [section(1), section(2, { x: 640 }), section(3, { x: 1280 })])], { layout_setup_done: false });
  return snapshot([edit(0), edit(1)], { open_windows: [openWindow(31, "Zed", "notes"), openWindow(32, "Mail", "")] });
};

async function opened(world = desktop()): Promise<Desk> {
  const desk = new Desk(world);
  await desk.start();
  await settle();
  return desk;
}

// A first overlay that each window opened and that was dismissed: both keep its snapshot.
async function oneOverlay(desk: Desk, mode: string): Promise<Desk> {
  desk.fire("trigger_overlay", { mode, delivery: 1 });
  await settle();
  desk.deliverAll();
  desk.fire("overlay_hide");
  await settle();
  return desk;
}

const afterOneOverlay = async () => oneOverlay(await opened(), "edit_layout");

// Both windows in the editor of display 0, still after a while, and no window picker ever opened.
async function expectEditorOnDisplay0(desk: Desk): Promise<void> {
  desk.deliverAll();
  await settle();
  await vi.advanceTimersByTimeAsync(2000);
  desk.deliverAll();
  await settle();
  for (const w of desk.windows) {
    expect(w.c.getState(), w.label).toMatchObject({ mode: "EDIT_LAYOUT", selectedScreen: { id: "screen-0" }, selectedSection: null, activating: false });
    expect(w.modes, w.label).not.toContain("SELECT_APP");
    expect(w.core.names(), w.label).not.toContain("ws_assign_window_to_section");
  }
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

// Opening the editor: both end in the editor of display 0, and no window picker opens.
describe("Edit Layout, then 1 at once, on two windows", () => {
  // Both windows hear the press while their activations wait; overlay-1's activation ends first and
  // its sync reaches overlay-0 before overlay-0's does.
  it("one press applied by one window is not applied again by the other", async () => {
    const desk = await afterOneOverlay();
    const [w0, w1] = desk.windows;
    for (const w of desk.windows) w.hold("get_workspace_snapshot", 1);
    desk.fire("trigger_overlay", { mode: "edit_layout", delivery: 2 });
    await settle();
    desk.fire("korvanta_overlay_digit", { digit: 1, press: 3 });
    await settle();
    w1.release("get_workspace_snapshot");
    await settle();
    desk.deliver(w1);
    await settle();
    w0.release("get_workspace_snapshot");
    await expectEditorOnDisplay0(desk);
  });

  // overlay-0 takes the 1 typed into it; overlay-1's activation has built its closing report and
  // hears of the pick while the core is told of it.
  it("a report built before another window's newer change does not undo it", async () => {
    const desk = await afterOneOverlay();
    const [w0, w1] = desk.windows;
    w1.hold("report_overlay_mode", 2);
    desk.fire("trigger_overlay", { mode: "edit_layout", delivery: 2 });
    await settle();
    w0.c.keyDown(key("1"));
    await settle();
    expect(w0.c.getState().mode).toBe("EDIT_LAYOUT");
    desk.deliver(w0);
    await settle();
    w1.release("report_overlay_mode");
    await settle();
    desk.deliver(w1);
    await settle();
    expect(w0.c.getState().mode).toBe("EDIT_LAYOUT");
    await expectEditorOnDisplay0(desk);
  });

  // The first overlay of the run: overlay-0's snapshot comes after overlay-1 has acted on the press
  // and overlay-0 has adopted that.
  it("a window that adopts the editor before its first snapshot draws the picked display once it has one", async () => {
    const desk = await opened();
    const [w0, w1] = desk.windows;
    w0.hold("get_workspace_snapshot", 1);
    desk.fire("trigger_overlay", { mode: "edit_layout", delivery: 1 });
    await settle();
    desk.fire("korvanta_overlay_digit", { digit: 1, press: 2 });
    await settle();
    expect(w1.c.getState().mode).toBe("EDIT_LAYOUT");
    desk.deliver(w1);
    await settle();
    expect(w0.c.getState()).toMatchObject({ mode: "EDIT_LAYOUT", selectedScreen: null });
    w0.release("get_workspace_snapshot");
    await expectEditorOnDisplay0(desk);
  });

  // Both windows act on the press together, while both activations still wait to show the
  // overlay, and their syncs cross.
  it("two windows that act on the same press in step agree", async () => {
    const desk = await afterOneOverlay();
    for (const w of desk.windows) w.hold("show_overlay", 1);
    desk.fire("trigger_overlay", { mode: "edit_layout", delivery: 2 });
    await settle();
    desk.fire("korvanta_overlay_digit", { digit: 1, press: 3 });
    await settle();
    desk.deliverAll();
    await settle();
    for (const w of desk.windows) w.release("show_overlay");
    await expectEditorOnDisplay0(desk);
  });
});

// Cmd+` then Cmd+Tab in quick succession: overlay-0 has ended its assign activation and opens the
// Cmd+Tab; overlay-1 still waits for the assign activation's snapshot, which the Cmd+Tab's
// activation overtakes. Display 0 has two layers: a 1 under Cmd+Tab offers them.
describe("Cmd+` then Cmd+Tab, one window still activating", () => {
  const layered = () => {
    const assigned = (id: string, key: number) => section(key, { id, x: (key - 1) * 640, apps: [app(key)] });
    const layers = [layer("A", [assigned("a1", 1), assigned("a2", 2)]), layer("B", [assigned("b1", 1)])];
    const side = screen(1, [layer("Main", [section(1), section(2, { x: 640 })])], { layout_setup_done: false });
    return snapshot([screen(0, layers), side]);
  };

  it.each([
    ["before the 1", true, true],
    ["after the 1", true, false],
    ["after the 1, in the run's first overlay", false, false],
  ])("both windows end on one mode after a 1 when overlay-1's snapshot comes %s", async (_, earlierOverlay, releaseFirst) => {
    const desk = await opened(layered());
    const [w0, w1] = desk.windows;
    // With the snapshot of an earlier overlay a window acts on a digit at once.
    if (earlierOverlay) await oneOverlay(desk, "focus");

    w1.hold("get_workspace_snapshot", 1);
    desk.fire("trigger_overlay", { mode: "assign", pid: 7, cg_window_id: 70, app_name: "Mail", delivery: 2 });
    await settle();
    desk.deliverAll();
    await settle();
    desk.fire("trigger_overlay", { mode: "focus", delivery: 3 });
    await settle();
    expect(w0.c.getState()).toMatchObject({ mode: "SELECT_SCREEN", intent: "focus", activating: false });
    // The assign activation's snapshot is still on its way; overlay-1 draws the Cmd+Tab's opening.
    expect(w1.c.getState()).toMatchObject({ intent: "focus", activating: false });
    desk.deliver(w0);
    await settle();
    if (releaseFirst) w1.release("get_workspace_snapshot");
    await settle();
    desk.fire("korvanta_overlay_digit", { digit: 1, press: 4 });
    await settle();
    if (!releaseFirst) w1.release("get_workspace_snapshot");
    for (let round = 0; round < 2; round++) {
      desk.deliverAll();
      await settle();
      await vi.advanceTimersByTimeAsync(2000);
    }
    for (const w of desk.windows) {
      expect(w.c.getState(), w.label).toMatchObject({ mode: "SELECT_LAYER", intent: "focus", selectedScreen: { id: "screen-0" }, activating: false });
      expect(w.modes, w.label).not.toContain("ASSIGN_SECTION");
      // What each window says it draws belongs to the Cmd+Tab's opening, or is nothing.
      const openings = w.core.calls.filter(([c, a]) => c === "report_overlay_drawn" && "opening" in a).map(([, a]) => a.opening);
      expect(openings.at(-1), w.label).toBe(3);
    }
  });
});

// A layer restored on display 0: overlay-1, whose window was away since the layer cards came, only
// hears that the overlay was put away. It brings the snapshot it holds up to date then, so that
// what it keeps drawn for the next opening shows the desktop as it is.
describe("a layer restored on the other display", () => {
  it("leaves both windows holding the desktop as it is", async () => {
    const layers = (active: number) => [
      screen(0, [layer("A", [section(1, { apps: [app(1)] })]), layer("B", [section(1, { id: "b1", apps: [app(2)] })])], { active_layer: active }),
      screen(1, [layer("Main", [section(1, { apps: [app(3)] }), section(2, { x: 640, apps: [app(4)] })])]),
    ];
    const desk = await opened(snapshot(layers(0), { digest: "A" }));
    desk.fire("trigger_overlay", { mode: "focus", delivery: 1, snapshot_digest: "A" });
    await settle();
    desk.deliverAll();
    desk.fire("korvanta_overlay_digit", { digit: 1, press: 2 });
    await settle();
    desk.deliverAll();
    await settle();
    desk.fire("korvanta_overlay_digit", { digit: 2, press: 3 });
    await settle();
    desk.world.snapshot = snapshot(layers(1), { digest: "B" });
    await vi.advanceTimersByTimeAsync(400);
    desk.deliverAll();
    await settle();
    for (const w of desk.windows) {
      expect(w.c.getState(), w.label).toMatchObject({ mode: "IDLE", snapshot: { digest: "B" }, snapshotPending: false });
    }
  });
});
