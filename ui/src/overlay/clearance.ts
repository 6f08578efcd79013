// Keeping something drawn on top (a floating coach tip, a tile's edge buttons) off what the user must
// read or press. The box keeps its place when it covers none of the boxes to keep clear; otherwise
// it moves by the shortest shift (straight-line length) after which it covers none of them, stays
// `gap` pixels away from each and stays inside its bounds (the window, a tile).

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Shift {
  x: number;
  y: number;
}

export const NO_SHIFT: Shift = { x: 0, y: 0 };

const moved = (b: Box, s: Shift): Box => ({ left: b.left + s.x, top: b.top + s.y, right: b.right + s.x, bottom: b.bottom + s.y });

// Whether the two boxes share more than an edge once `b` is grown by `gap` on every side.
export const covers = (a: Box, b: Box, gap: number) =>
  a.left < b.right + gap && b.left - gap < a.right && a.top < b.bottom + gap && b.top - gap < a.bottom;

const inside = (a: Box, bounds: Box) => a.left >= bounds.left && a.top >= bounds.top && a.right <= bounds.right && a.bottom <= bounds.bottom;

// The shortest shift of `tip` that clears every box in `keepClear`, or null when none inside the
// bounds does. The best shift moves, along each axis, either not at all or until an edge of the tip
// meets a grown edge of some box (or of the bounds), so only those moves are tried: (2n + 3)²
// candidates for n boxes.
export function clearing(tip: Box, keepClear: readonly Box[], bounds: Box, gap = 8): Shift | null {
  if (!keepClear.some((b) => covers(tip, b, gap))) return NO_SHIFT;
  const xs = [0, bounds.left - tip.left, bounds.right - tip.right];
  const ys = [0, bounds.top - tip.top, bounds.bottom - tip.bottom];
  for (const b of keepClear) {
    xs.push(b.left - gap - tip.right, b.right + gap - tip.left);
    ys.push(b.top - gap - tip.bottom, b.bottom + gap - tip.top);
  }
  let best: Shift | null = null;
  let bestLength = Infinity;
  for (const x of xs) {
    for (const y of ys) {
      const length = Math.hypot(x, y);
      if (length >= bestLength) continue;
      const at = moved(tip, { x, y });
      if (!inside(at, bounds) || keepClear.some((b) => covers(at, b, gap))) continue;
      best = { x, y };
      bestLength = length;
    }
  }
  return best;
}

// As `clearing`, keeping the place when nothing clears.
export function clearingShift(tip: Box, keepClear: readonly Box[], bounds: Box, gap = 8): Shift {
  return clearing(tip, keepClear, bounds, gap) ?? NO_SHIFT;
}
