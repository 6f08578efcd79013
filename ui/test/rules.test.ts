import { describe, expect, it } from "vitest";

import { isHeld, NOTHING_HELD, holding, released } from "../src/overlay/held-digit";
import { pickerRows } from "../src/overlay/rows";
import { decideActivation, modeForScreen, optimisticMode } from "../src/overlay/rules";
import type { Intent, Screen } from "../src/overlay/types";
import { app, layer, openWindow, screen, section, trivialScreen } from "./fixtures";

const full = (display = 0, over: Partial<Screen> = {}) => screen(display, [layer("A", [section(1, { apps: [app(1)] }), section(2, { apps: [app(2)] })])], over);
const twoLayers = () => screen(0, [layer("A", [section(1, { apps: [app(1)] })]), layer("B", [section(1, { apps: [app(2)] })])]);
const partly = () => screen(0, [layer("A", [section(1, { apps: [app(1)] }), section(2)])]);

describe("decideActivation", () => {
  it.each<[string, Intent, boolean, Screen[], string, string | null]>([
    ["assign", "assign", true, [full()], "ASSIGN_SCREEN", null],
    ["edit, no screen", "edit_layout", true, [], "EDIT_LAYOUT", null],
    ["edit, one screen", "edit_layout", true, [full()], "EDIT_LAYOUT", "screen-0"],
    ["edit, two screens", "edit_layout", true, [full(0), full(1)], "SELECT_SCREEN", null],
    ["focus, no screen", "focus", true, [], "passthrough", null],
    ["focus, all trivial", "focus", true, [trivialScreen(0), trivialScreen(1)], "passthrough", null],
    ["focus, one full one-layer screen", "focus", true, [full()], "RESTORE_LAYER", "screen-0"],
    ["focus, two layers", "focus", true, [twoLayers()], "SELECT_LAYER", "screen-0"],
    ["focus, an empty section", "focus", true, [partly()], "EDIT_LAYOUT", "screen-0"],
    ["focus, screen not set up", "focus", true, [full(0, { layout_setup_done: false })], "EDIT_LAYOUT", "screen-0"],
    ["focus, screen flag missing, remembered", "focus", true, [full(0, { layout_setup_done: undefined })], "RESTORE_LAYER", "screen-0"],
    ["focus, screen flag missing, not remembered", "focus", false, [full(0, { layout_setup_done: undefined })], "EDIT_LAYOUT", "screen-0"],
    ["focus, two screens, one trivial", "focus", true, [trivialScreen(0), full(1)], "SELECT_SCREEN", null],
  ])("%s", (_, intent, done, screens, mode, screenId) => {
    const d = decideActivation(intent, done, screens);
    if (mode === "passthrough") expect(d.passthrough).toBe(true);
    else expect(d).toEqual({ passthrough: false, mode, screen: screenId ? expect.objectContaining({ id: screenId }) : null });
  });
});

describe("optimisticMode and modeForScreen", () => {
  it.each<[Intent, boolean, number, string]>([
    ["assign", false, 1, "ASSIGN_SCREEN"],
    ["edit_layout", true, 1, "EDIT_LAYOUT"],
    ["edit_layout", true, 2, "SELECT_SCREEN"],
    ["focus", true, 0, "SELECT_SCREEN"],
    ["focus", false, 1, "EDIT_LAYOUT"],
    ["focus", false, 3, "SELECT_SCREEN"],
  ])("optimistic %s, set up %s, %i screens: %s", (intent, done, count, mode) => {
    expect(optimisticMode(intent, done, count)).toBe(mode);
  });

  it.each<[Intent, boolean, Screen, string]>([
    ["assign", true, full(), "ASSIGN_SECTION"],
    ["edit_layout", true, full(), "EDIT_LAYOUT"],
    ["focus", false, full(), "EDIT_LAYOUT"],
    ["focus", true, partly(), "EDIT_LAYOUT"],
    ["focus", true, twoLayers(), "SELECT_LAYER"],
    ["focus", true, full(), "RESTORE_LAYER"],
    ["focus", true, screen(0, []), "EDIT_LAYOUT"],
  ])("for a screen: %s, set up %s: %s", (intent, done, s, mode) => {
    expect(modeForScreen(intent, done, s)).toBe(mode);
  });
});

describe("held digit", () => {
  it("holds until key-up, then ignores the digit for 200 ms", () => {
    let f = holding(3);
    expect([isHeld(f, 3, 0), isHeld(f, 4, 0)]).toEqual([true, false]);
    f = released(f, 4, 100);
    expect(isHeld(f, 3, 100)).toBe(true);
    f = released(f, 3, 1000);
    expect([isHeld(f, 3, 1199), isHeld(f, 3, 1200)]).toEqual([true, false]);
    expect(isHeld(NOTHING_HELD, 3, 0)).toBe(false);
  });
});

describe("pickerRows", () => {
  it("sorts by name and title without case or accents, then pid and window index; keys the first nine", () => {
    const list = [
      openWindow(9, "mail", "Inbox", { window_index: 1 }),
      openWindow(9, "Mail", "inbox", { window_index: 0 }),
      openWindow(5, "Mail", "Inbox"),
      openWindow(1, "Éditor", ""),
      openWindow(2, "editor", "a"),
      ...Array.from({ length: 7 }, (_, i) => openWindow(20 + i, "Zz", `w${i}`)),
    ];
    const rows = pickerRows(list, section(1, { apps: [app(1, { pid: 5, cg_window_id: 50 })] }));
    expect(rows.map((r) => [r.pid, r.windowIndex])).toEqual([
      [1, 0], [2, 0], [5, 0], [9, 0], [9, 1], [20, 0], [21, 0], [22, 0], [23, 0], [24, 0], [25, 0], [26, 0],
    ]);
    expect(rows.map((r) => r.key)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, null, null, null]);
    expect(rows[0].sub).toBe("com.example.éditor");
    expect(rows.filter((r) => r.highlighted).map((r) => r.pid)).toEqual([5]);
  });
});
