import { describe, expect, it } from "vitest";

import {
  bandsOf,
  changedFrames,
  clampDelta,
  dividersOf,
  dragSections,
  isClick,
  moveDivider,
  offersDelete,
  type SectionFrame,
  type Side,
} from "../src/editor/geometry";

const sec = (id: string, x: number, y: number, width: number, height: number): SectionFrame => ({
  id,
  x,
  y,
  width,
  height,
});

const ONE = [sec("a", 0, 0, 1920, 1080)];
const COLUMNS = [sec("a", 0, 0, 960, 1080), sec("b", 960, 0, 960, 1080)];
// The tall section comes first in layer order although it is drawn on the right.
const STACKED_LEFT_TALL_RIGHT = [sec("tall", 960, 0, 960, 1080), sec("top", 0, 0, 960, 540), sec("low", 0, 540, 960, 540)];
const QUAD = [sec("a", 0, 0, 960, 540), sec("b", 960, 0, 960, 540), sec("c", 0, 540, 960, 540), sec("d", 960, 540, 960, 540)];
// The bottom row's column edge lies 7 points right of the top row's: too far to be one line.
const QUAD_OFF_BY_7 = [sec("a", 0, 0, 960, 540), sec("b", 960, 0, 960, 540), sec("c", 0, 540, 967, 540), sec("d", 967, 540, 953, 540)];

describe("dividers", () => {
  it.each([
    ["one section", ONE, []],
    ["two columns", COLUMNS, [{ orientation: "vertical", x: 960, y: 0, length: 1080, sectionId: "a", side: "right" }]],
    [
      "stacked left beside tall right",
      STACKED_LEFT_TALL_RIGHT,
      [
        { orientation: "vertical", x: 960, y: 0, length: 1080, sectionId: "top", side: "right" },
        { orientation: "horizontal", x: 0, y: 540, length: 960, sectionId: "top", side: "bottom" },
      ],
    ],
    [
      "aligned quad",
      QUAD,
      [
        { orientation: "vertical", x: 960, y: 0, length: 1080, sectionId: "a", side: "right" },
        { orientation: "horizontal", x: 0, y: 540, length: 1920, sectionId: "a", side: "bottom" },
      ],
    ],
    [
      "quad misaligned by 7",
      QUAD_OFF_BY_7,
      [
        { orientation: "vertical", x: 960, y: 0, length: 540, sectionId: "a", side: "right" },
        { orientation: "horizontal", x: 0, y: 540, length: 1920, sectionId: "a", side: "bottom" },
        { orientation: "vertical", x: 967, y: 540, length: 540, sectionId: "c", side: "right" },
      ],
    ],
  ])("%s", (_, sections, expected) => {
    expect(dividersOf(sections)).toEqual(expected);
  });

  it.each([
    [960.04, 1],
    [960.06, 2],
  ])("a bottom-row edge at %d gives %d full-height vertical line(s)", (cut, lines) => {
    const rows = [sec("a", 0, 0, 960, 540), sec("b", 960, 0, 960, 540), sec("c", 0, 540, cut, 540), sec("d", cut, 540, 1920 - cut, 540)];
    const vertical = dividersOf(rows).filter((d) => d.orientation === "vertical");
    expect(vertical).toHaveLength(lines);
    expect(vertical.every((d) => d.y === 0 && d.length === 1080)).toBe(true);
  });
});

describe("bands", () => {
  it("groups the sections on both sides of a line", () => {
    const b = bandsOf(QUAD_OFF_BY_7, "a", "bottom")!;
    expect(b.negative.map((s) => s.id)).toEqual(["a", "b"]);
    expect(b.positive.map((s) => s.id)).toEqual(["c", "d"]);
    const v = bandsOf(QUAD_OFF_BY_7, "a", "right")!;
    expect([v.negative.map((s) => s.id), v.positive.map((s) => s.id)]).toEqual([["a"], ["b"]]);
  });

  it("knows no section it was not given", () => {
    expect(bandsOf(QUAD, "zz", "right")).toBeNull();
  });
});

describe("dragging a divider", () => {
  it.each([
    ["300 right", 300, [1260, 660]],
    ["far right stops at the minimum", 5000, [1840, 80]],
    ["far left stops at the minimum", -5000, [80, 1840]],
  ])("two columns, %s", (_, delta, [left, right]) => {
    const [a, b] = dragSections(COLUMNS, "a", "right", delta);
    expect([a!.width, b!.width]).toEqual([left, right]);
    expect(a!.x + a!.width).toBe(b!.x);
    expect(b!.x + b!.width).toBe(1920);
  });

  it("moves both stacked sections and the tall one together", () => {
    const moved = dragSections(STACKED_LEFT_TALL_RIGHT, "low", "right", 100);
    expect(moved.map((s) => [s.id, s.x, s.width])).toEqual([
      ["tall", 1060, 860],
      ["top", 0, 1060],
      ["low", 0, 1060],
    ]);
  });

  it("lands fractional frames on exactly the minimum", () => {
    const frac = [sec("a", 0.3, 0, 1000.1, 1080), sec("b", 1000.4, 0, 919.7, 1080)];
    for (const delta of [5000, -5000]) {
      const widths = dragSections(frac, "a", "right", delta).map((s) => s.width);
      expect(widths).toContain(80);
    }
  });

  it("does not move a line whose bands already hold sections below the minimum", () => {
    const squeezed = [sec("a", 0, 0, 70, 1080), sec("b", 70, 0, 75, 1080)];
    const b = bandsOf(squeezed, "a", "right")!;
    expect(clampDelta(30, b)).toBe(0);
  });

  it("leaves the input untouched and reports only the changed sections, in layer order", () => {
    const copy = structuredClone(STACKED_LEFT_TALL_RIGHT);
    const moved = dragSections(STACKED_LEFT_TALL_RIGHT, "top", "right", -60);
    expect(STACKED_LEFT_TALL_RIGHT).toEqual(copy);
    expect(changedFrames(STACKED_LEFT_TALL_RIGHT, moved)).toEqual([
      { sectionId: "tall", x: 900, y: 0, width: 1020, height: 1080 },
      { sectionId: "top", x: 0, y: 0, width: 900, height: 540 },
      { sectionId: "low", x: 0, y: 540, width: 900, height: 540 },
    ]);
    const rows = dragSections(STACKED_LEFT_TALL_RIGHT, "top", "bottom", 40);
    expect(changedFrames(STACKED_LEFT_TALL_RIGHT, rows).map((c) => [c.sectionId, c.y, c.height])).toEqual([
      ["top", 0, 580],
      ["low", 580, 500],
    ]);
  });

  // The pointer moves 100 right and 40 down from its press on the quad's vertical, then its horizontal divider.
  it.each([
    [
      "vertical",
      [
        ["a", 0, 0, 1060, 540],
        ["b", 1060, 0, 860, 540],
        ["c", 0, 540, 1060, 540],
        ["d", 1060, 540, 860, 540],
      ],
    ],
    [
      "horizontal",
      [
        ["a", 0, 0, 960, 580],
        ["b", 960, 0, 960, 580],
        ["c", 0, 580, 960, 500],
        ["d", 960, 580, 960, 500],
      ],
    ],
  ])("a %s divider follows the pointer across its line only", (orientation, frames) => {
    const divider = dividersOf(QUAD).find((d) => d.orientation === orientation)!;
    expect(moveDivider(QUAD, divider, 100, 40).map((s) => [s.id, s.x, s.y, s.width, s.height])).toEqual(frames);
  });

  it.each([
    [0, 0, true],
    [1.9, -1.9, true],
    [2, 0, false],
    [0, -2, false],
  ])("a movement of %d, %d is a click: %s", (dx, dy, click) => {
    expect(isClick(dx, dy)).toBe(click);
  });
});

describe("the − offer", () => {
  const sides: Side[] = ["left", "right", "top", "bottom"];
  const offered = (sections: SectionFrame[], id: string) =>
    sides.filter((side) => offersDelete(sections, sections.find((s) => s.id === id)!, side));

  it("is never offered on a single section", () => {
    expect(offered(ONE, "a")).toEqual([]);
  });

  it.each([
    ["gap 5.9", [sec("a", 0, 0, 960, 1080), sec("b", 965.9, 0, 900, 1080)], ["right"], ["left"]],
    ["gap 6", [sec("a", 0, 0, 960, 1080), sec("b", 966, 0, 900, 1080)], [], []],
    ["overlap of exactly 2", [sec("a", 0, 0, 960, 1080), sec("b", 960, 1078, 900, 500)], [], []],
    ["overlap of 2.1", [sec("a", 0, 0, 960, 1080), sec("b", 960, 1077.9, 900, 500)], ["right"], ["left"]],
    ["stacked rows", [sec("a", 0, 0, 960, 540), sec("b", 0, 540, 960, 540)], ["bottom"], ["top"]],
  ])("%s", (_, sections, onA, onB) => {
    expect(offered(sections, "a")).toEqual(onA);
    expect(offered(sections, "b")).toEqual(onB);
  });
});
