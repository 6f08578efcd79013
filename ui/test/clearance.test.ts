import { describe, expect, it } from "vitest";

import { type Box, clearingShift } from "../src/overlay/clearance";

const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, right: left + width, bottom: top + height });
const WINDOW = box(0, 0, 1000, 800);
const TIP = box(400, 100, 200, 100);

describe("clearingShift", () => {
  it.each([
    ["nothing to keep clear", [], { x: 0, y: 0 }],
    ["a box beside the tip, further than the gap", [box(620, 100, 50, 50)], { x: 0, y: 0 }],
    // The status pill overlaps the tip's top by 20: moving down 20 + 8 is shorter than any other way.
    ["a pill over the tip's top edge", [box(300, 80, 400, 40)], { x: 0, y: 28 }],
    // A key at the tip's right end: 30 to the left clears it.
    ["a key at the tip's right end", [box(578, 0, 56, 800)], { x: -30, y: 0 }],
    // Below clears the pill but lands on the key under it, so the tip goes above both.
    ["a pill and a key under it", [box(300, 150, 400, 40), box(470, 198, 60, 60)], { x: 0, y: -58 }],
    // Up is the shortest way out of the pill but leaves the window; down it goes.
    ["a pill the window's top edge blocks", [box(300, 40, 400, 100)], { x: 0, y: 48 }],
  ])("%s", (_, keepClear, shift) => {
    expect(clearingShift(TIP, keepClear, WINDOW)).toEqual(shift);
  });

  it("keeps its place when nothing inside the window clears", () => {
    expect(clearingShift(TIP, [box(0, 0, 1000, 800)], WINDOW)).toEqual({ x: 0, y: 0 });
  });
});
