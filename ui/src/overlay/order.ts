// The order of the overlay windows' changes. Every window runs its own mode machine, and each
// tells the others of its changes with korvanta_ui_sync; messages between windows can arrive late,
// so each change carries a stamp and a window adopts only a change newer than the last one it made
// or adopted.
//
// A change is caused by an input. The core numbers the inputs every window receives (a trigger's
// delivery, a tap digit's press) in the order the user made them, so all windows agree on them. An
// input without a number comes, in the window that handles it, after everything that window knows
// of: the same input number, one local step on. Such an input is a key pressed or a click in one
// window, which only that window sees, or a trigger sent once without a number (by a tray route,
// the first run or the settings page), which reaches every window: each window counts it as a step
// of its own, and their changes from it are ordered as any others are.
// Changes of one cause are ordered by a count that every window carries forward from what it has
// seen (a Lamport clock), then by the sender's label, so that two windows acting on the same input
// in step end on the same change.

export interface Cause {
  input: number;
  local: number;
}

export interface Stamp {
  cause: Cause;
  seq: number;
  source: string;
}

export const NO_CAUSE: Cause = { input: 0, local: 0 };
export const FIRST: Stamp = { cause: NO_CAUSE, seq: 0, source: "" };

export function compareCauses(a: Cause, b: Cause): number {
  return a.input !== b.input ? a.input - b.input : a.local - b.local;
}

export function isNewer(a: Stamp, b: Stamp): boolean {
  const byCause = compareCauses(a.cause, b.cause);
  if (byCause !== 0) return byCause > 0;
  if (a.seq !== b.seq) return a.seq > b.seq;
  return a.source > b.source;
}

// The cause of an input the core numbered.
export function numbered(input: number): Cause {
  return { input, local: 0 };
}

// The cause of an input without the core's number as this window counts it: after `known` (the
// newest cause it knows of) and the newest input number it received.
export function localAfter(known: Cause, lastInput: number): Cause {
  if (lastInput > known.input) return { input: lastInput, local: 1 };
  return { input: known.input, local: known.local + 1 };
}

// The core's number of an input, from a trigger's `delivery` or a digit's `press`; null without one.
export function inputNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isSafeInteger(value) && value > 0 ? value : null;
}

const count = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

// The stamp a sync carries, or null when it has none that can be read.
export function stampOf(value: unknown, source: string): Stamp | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (!count(v.input) || !count(v.local) || !count(v.seq)) return null;
  return { cause: { input: v.input, local: v.local }, seq: v.seq, source };
}

// The stamp as a sync and a mode report carry it (the source travels beside it).
export function stampJson(stamp: Stamp): { input: number; local: number; seq: number } {
  return { input: stamp.cause.input, local: stamp.cause.local, seq: stamp.seq };
}
