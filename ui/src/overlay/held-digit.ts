// The held-digit filter: the digit that opened a window picker must not also pick a window. It is
// held until its key goes up and then ignored for a short grace.
export interface HeldDigit {
  held: number | null;
  grace: number | null;
  graceUntil: number | null;
}

export const GRACE_MS = 200;

export const NOTHING_HELD: HeldDigit = { held: null, grace: null, graceUntil: null };

export function holding(digit: number | null): HeldDigit {
  return { held: digit, grace: null, graceUntil: null };
}

export function isHeld(filter: HeldDigit, digit: number, now: number): boolean {
  if (digit === filter.held) return true;
  return digit === filter.grace && filter.graceUntil !== null && now < filter.graceUntil;
}

// The key of `digit` went up at `now`.
export function released(filter: HeldDigit, digit: number, now: number): HeldDigit {
  if (digit !== filter.held) return filter;
  return { held: null, grace: digit, graceUntil: now + GRACE_MS };
}
