import { describe, expect, it } from "vitest";

import type { AssignTarget, Mode } from "../src/overlay/types";
import { bannerText, isOffered, orderedSections, ownScreen, sectionAppLabel, sizeLine, thumbnail } from "../src/overlay/view-model";
import { app, layer, screen, section, snapshot, trivialScreen } from "./fixtures";

describe("banner", () => {
  it.each<[Mode, AssignTarget | null, string | null]>([
    ["ASSIGN_SCREEN", { pid: 7, cg_window_id: 70, app_name: "Mail" }, "Assign “Mail” · Esc to cancel"],
    ["ASSIGN_SECTION", { pid: 7, cg_window_id: 70 }, "Assign “7” · Esc to cancel"],
    ["ASSIGN_SCREEN", null, "Assign “window” · Esc to cancel"],
    ["SELECT_LAYER", null, "Choose a layer"],
    ["SELECT_SCREEN", null, "Choose a display"],
    ["EDIT_LAYOUT", null, null],
  ])("%s with %o: %s", (mode, target, text) => {
    expect(bannerText(mode, target)).toBe(text);
  });
});

describe("screens of a window", () => {
  it("finds its own screen by display index, else by position", () => {
    const snap = snapshot([screen(4, []), screen(1, [])]);
    expect(ownScreen(snap, 1)?.display_index).toBe(1);
    expect(ownScreen(snap, 0)?.display_index).toBe(4);
    expect(ownScreen(snap, 3)).toBeNull();
  });

  it("offers a trivial display only for assigning or editing", () => {
    expect([isOffered(trivialScreen(0), "SELECT_SCREEN", "focus"), isOffered(trivialScreen(0), "SELECT_SCREEN", "edit_layout"), isOffered(trivialScreen(0), "ASSIGN_SCREEN", "assign")]).toEqual([false, true, true]);
  });

  it("rounds the size line", () => {
    expect(sizeLine(screen(0, [layer("A", [])], { width: 3440.4, height: 1440.6 }))).toBe("3440 × 1441 · 1 layer");
  });
});

describe("section labels and thumbnails", () => {
  it.each([
    ["no apps", [], null],
    ["the lowest key's title, trimmed", [app(2, { window_title: "second" }), app(1, { window_title: "  first " })], "first"],
    ["the name when the title is blank", [app(1, { window_title: " ", name: " Mail " })], "Mail"],
    ["nothing when both are blank", [app(1, { window_title: "", name: "" })], null],
  ])("%s", (_, apps, label) => {
    expect(sectionAppLabel(section(1, { apps }))).toBe(label);
  });

  it("orders cells by y, x and key and places them relative to the origin with the aspect capped", () => {
    const cells = orderedSections([section(3, { x: 1000, y: 500, width: 1000, height: 500 }), section(2, { x: 2000, y: 0, width: 1000, height: 500 }), section(1, { x: 1000, y: 0, width: 1000, height: 500 })]);
    expect(cells.map((c) => c.section.shortcut_key)).toEqual([1, 2, 3]);
    const t = thumbnail(cells, 1000, 0);
    expect(t.aspect).toBe(2);
    expect(t.cells.map((c) => [c.left, c.top, c.width, c.height])).toEqual([[0, 0, 50, 50], [50, 0, 50, 50], [0, 50, 50, 50]]);
    expect(thumbnail(orderedSections([section(1, { width: 5000, height: 100 })]), 0, 0).aspect).toBe(4.2);
  });
});
