import { describe, expect, it } from "vitest";

import { edgePlace } from "../src/editor/edge-places";
import type { Box } from "../src/overlay/clearance";

const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, right: left + width, bottom: top + height });
// A tile of 400 × 300 with its top group (one 30 px button) 28 px inside its top edge.
const TILE = box(100, 0, 400, 300);
const TOP_GROUP = box(285, 13, 30, 30);
const TOOLBAR = box(0, 20, 600, 40);

describe("edgePlace", () => {
  it.each([
    ["clear of everything", [], [], { x: 0, y: 0 }],
    // Under the toolbar: down to 6 px under it.
    ["under the toolbar", [TOOLBAR], [], { x: 0, y: 53 }],
    // Straight down clears the toolbar but lands on the tile's key under it: down and beside the key.
    ["under the toolbar, with the key below", [TOOLBAR], [box(272, 70, 56, 56)], { x: -49, y: 53 }],
    // The tile's text cannot be cleared inside the tile: the group still clears the toolbar.
    ["under the toolbar, over text filling the tile", [TOOLBAR], [box(100, 60, 400, 240)], { x: 0, y: 53 }],
    // Nowhere in the tile is clear of the chrome: the group is not offered.
    ["under chrome covering the tile", [box(0, 0, 600, 300)], [], "hidden"],
  ] as [string, Box[], Box[], unknown][])("%s", (_, chrome, text, place) => {
    expect(edgePlace(TOP_GROUP, TILE, chrome, text)).toEqual(place);
  });
});
