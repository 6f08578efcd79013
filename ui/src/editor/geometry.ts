// Pure geometry of the layout editor: which sections move together across a divider (the bands of
// a line), the divider list of a layer, the clamped movement of a dragged divider and how it follows
// the pointer, the sections a drag changed, and where "−" is offered. Lengths are points; one overlay
// pixel is one point, so pointer movements apply to frames unchanged. Nothing here touches the page
// or the program.

import type { Frame } from "./model";

// Two edges closer than this count as one line.
export const EDGE_TOLERANCE = 6;
// Intervals must share more than this to count as overlapping.
export const OVERLAP_MARGIN = 2;
// No section is made smaller than this by a drag (the core refuses smaller frames).
export const MIN_SECTION_SIZE = 80;
// A press released within this many pixels on both axes is a click, not a drag.
export const CLICK_THRESHOLD = 2;
// Sizes this close to the minimum are taken as the minimum, so float error never goes below it.
const MIN_SIZE_SNAP = 1e-6;

export type Side = "left" | "right" | "top" | "bottom";
// The sides dividers are found from: the line at a section's right or bottom edge.
export type DividerSide = "right" | "bottom";
export type Orientation = "horizontal" | "vertical";

export interface SectionFrame extends Frame {
  id: string;
}

export function overlaps(a: number, la: number, b: number, lb: number): boolean {
  return a < b + lb - OVERLAP_MARGIN && b < a + la - OVERLAP_MARGIN;
}

export function touchesOrOverlaps(a: number, la: number, b: number, lb: number): boolean {
  return (
    overlaps(a, la, b, lb) || Math.abs(a + la - b) < EDGE_TOLERANCE || Math.abs(b + lb - a) < EDGE_TOLERANCE
  );
}

export function edge(f: Frame, side: Side): number {
  switch (side) {
    case "left":
      return f.x;
    case "right":
      return f.x + f.width;
    case "top":
      return f.y;
    case "bottom":
      return f.y + f.height;
  }
}

const near = (a: number, b: number) => Math.abs(a - b) < EDGE_TOLERANCE;

// How a line of one orientation sees a frame: the interval along the line and the two edges across it.
interface LineAxis {
  along(f: Frame): [number, number];
  start(f: Frame): number;
  end(f: Frame): number;
  size(f: Frame): number;
  // The frame with its start edge and size across the line replaced.
  place<T extends Frame>(f: T, start: number, size: number): T;
}

const AXES: Record<Orientation, LineAxis> = {
  horizontal: {
    along: (f) => [f.x, f.width],
    start: (f) => f.y,
    end: (f) => f.y + f.height,
    size: (f) => f.height,
    place: (f, y, height) => ({ ...f, y, height }),
  },
  vertical: {
    along: (f) => [f.y, f.height],
    start: (f) => f.x,
    end: (f) => f.x + f.width,
    size: (f) => f.width,
    place: (f, x, width) => ({ ...f, x, width }),
  },
};

export function orientationOf(side: DividerSide): Orientation {
  return side === "bottom" ? "horizontal" : "vertical";
}

// The axis that "+" on a side splits along.
export function splitAxis(side: Side): "vertical" | "horizontal" {
  return side === "left" || side === "right" ? "vertical" : "horizontal";
}

export interface Bands<T> {
  orientation: Orientation;
  line: number;
  // Sections above or left of the line (their far edge is on it), in layer order.
  negative: T[];
  // Sections below or right of the line (their near edge is on it), in layer order.
  positive: T[];
}

// Grows a group (flags over `sections`) until no section can join it.
function grow<T extends Frame>(sections: readonly T[], member: boolean[], joins: (h: T, m: T) => boolean): void {
  for (let added = true; added; ) {
    added = false;
    sections.forEach((h, i) => {
      if (member[i]) return;
      if (sections.some((m, j) => member[j] && joins(h, m))) {
        member[i] = true;
        added = true;
      }
    });
  }
}

// The two groups of sections that meet at the line of `sectionId`'s right or bottom edge.
// Null when no section has that id.
export function bandsOf<T extends SectionFrame>(
  sections: readonly T[],
  sectionId: string,
  side: DividerSide,
): Bands<T> | null {
  const from = sections.findIndex((s) => s.id === sectionId);
  if (from < 0) return null;
  const orientation = orientationOf(side);
  const ax = AXES[orientation];
  const line = ax.end(sections[from]!);
  const touching = (h: T, m: T) => touchesOrOverlaps(...ax.along(h), ...ax.along(m));

  const negative = sections.map((_, i) => i === from);
  grow(sections, negative, (h, m) => near(ax.end(h), line) && touching(h, m) && near(ax.start(h), ax.start(m)));

  const positive = sections.map(
    (h, i) =>
      !negative[i] &&
      near(ax.start(h), line) &&
      sections.some((m, j) => negative[j] && overlaps(...ax.along(h), ...ax.along(m))),
  );
  grow(sections, positive, (h, m) => near(ax.start(h), line) && touching(h, m) && near(ax.end(h), ax.end(m)));

  return {
    orientation,
    line,
    negative: sections.filter((_, i) => negative[i]),
    positive: sections.filter((_, i) => positive[i]),
  };
}

export interface Divider {
  orientation: Orientation;
  // Start of the line: for a horizontal divider its left end, for a vertical one its top end.
  x: number;
  y: number;
  length: number;
  // The section the divider was found from, and that section's side on the line.
  sectionId: string;
  side: DividerSide;
}

const tenths = (v: number) => `${Math.round(v * 10)}`;

// The dividers of a layer, in layer order of the section each was first found from.
export function dividersOf(sections: readonly SectionFrame[]): Divider[] {
  const seen = new Set<string>();
  const out: Divider[] = [];
  for (const s of sections) {
    for (const side of ["right", "bottom"] as const) {
      const b = bandsOf(sections, s.id, side);
      if (!b || b.negative.length === 0 || b.positive.length === 0) continue;
      const ax = AXES[b.orientation];
      const both = [...b.negative, ...b.positive];
      const from = Math.min(...both.map((f) => ax.along(f)[0]));
      const to = Math.max(...both.map((f) => ax.along(f)[0] + ax.along(f)[1]));
      const key = [b.orientation, tenths(b.line), tenths(from), tenths(to)].join("|");
      if (seen.has(key)) continue;
      seen.add(key);
      const horizontal = b.orientation === "horizontal";
      out.push({
        orientation: b.orientation,
        x: horizontal ? from : b.line,
        y: horizontal ? b.line : from,
        length: to - from,
        sectionId: s.id,
        side,
      });
    }
  }
  return out;
}

// The movement of the line limited so that no section of either band goes below the minimum size.
// When a band already holds a section below the minimum no movement keeps every size legal, and
// the line stays where it is.
export function clampDelta<T extends Frame>(delta: number, bands: Bands<T>): number {
  const ax = AXES[bands.orientation];
  const room = (group: T[]) => Math.min(...group.map((f) => ax.size(f) - MIN_SECTION_SIZE));
  const lo = -room(bands.negative);
  const hi = room(bands.positive);
  if (lo > hi) return 0;
  return Math.min(Math.max(delta, lo), hi);
}

function snapSize(size: number): number {
  return Math.abs(size - MIN_SECTION_SIZE) < MIN_SIZE_SNAP ? MIN_SECTION_SIZE : size;
}

// The layer's sections after moving the line of `sectionId`'s side by `delta` (clamped): sections
// before the line end on the new line, sections after it start there and keep their far edge.
// Sections not on the line are returned unchanged; the input is not modified.
export function dragSections<T extends SectionFrame>(
  sections: readonly T[],
  sectionId: string,
  side: DividerSide,
  delta: number,
): T[] {
  const b = bandsOf(sections, sectionId, side);
  if (!b) return [...sections];
  const ax = AXES[b.orientation];
  const line = b.line + clampDelta(delta, b);
  const negative = new Set(b.negative);
  const positive = new Set(b.positive);
  return sections.map((s) => {
    if (negative.has(s)) return ax.place(s, ax.start(s), snapSize(line - ax.start(s)));
    if (positive.has(s)) return ax.place(s, line, snapSize(ax.end(s) - line));
    return s;
  });
}

// The layer's sections while the pointer that pressed `divider` has moved by (dx, dy): the divider
// follows the movement across its line (clamped as in dragSections); the movement along it is ignored.
export function moveDivider<T extends SectionFrame>(sections: readonly T[], divider: Divider, dx: number, dy: number): T[] {
  return dragSections(sections, divider.sectionId, divider.side, divider.orientation === "vertical" ? dx : dy);
}

export interface FrameChange extends Frame {
  sectionId: string;
}

// The frames that differ between `before` and `after` (same sections by id), in the order of `after`.
export function changedFrames(before: readonly SectionFrame[], after: readonly SectionFrame[]): FrameChange[] {
  const old = new Map(before.map((s) => [s.id, s]));
  return after
    .filter((s) => {
      const o = old.get(s.id);
      return !o || o.x !== s.x || o.y !== s.y || o.width !== s.width || o.height !== s.height;
    })
    .map((s) => ({ sectionId: s.id, x: s.x, y: s.y, width: s.width, height: s.height }));
}

// Whether a pointer movement counts as a click (too small to be a drag).
export function isClick(dx: number, dy: number): boolean {
  return Math.abs(dx) < CLICK_THRESHOLD && Math.abs(dy) < CLICK_THRESHOLD;
}

const OPPOSITE: Record<Side, Side> = { left: "right", right: "left", top: "bottom", bottom: "top" };

// Whether another section lies across `side` of `s`: its facing edge within the tolerance and the
// two overlapping along that side.
export function hasNeighbour(sections: readonly SectionFrame[], s: SectionFrame, side: Side): boolean {
  const ax = AXES[splitAxis(side)];
  return sections.some(
    (o) => o.id !== s.id && near(edge(o, OPPOSITE[side]), edge(s, side)) && overlaps(...ax.along(s), ...ax.along(o)),
  );
}

// Whether "−" is offered on `side` of `s`: the layer has another section and one lies across that side.
export function offersDelete(sections: readonly SectionFrame[], s: SectionFrame, side: Side): boolean {
  return sections.length >= 2 && hasNeighbour(sections, s, side);
}
