// What the mode machine asks of the coach tips. The coach keeps its own lists (seen, dismissed,
// section interacted) and tells which step is current for a state; the mode machine calls it at
// the moments below and re-reads the current step after every call. The program's overlay uses
// the coach of coach/coach.ts; `noCoach` never shows a step.
import type { TipContent } from "../coach/coach-tip";
import type { OverlayState } from "./types";

// A step as the view draws it.
export type CoachStep = TipContent;

export interface CoachPort {
  // The reply of get_prefs when the window starts (it holds coach_seen).
  load(prefs: unknown): void;
  // Every activation: the steps dismissed since the last one and the section-interacted flag go.
  activationStarted(): void;
  // `changed` runs whenever the current step may have changed between the calls here (the coach
  // of coach/coach.ts reads the stored seen list back at each activation); the mode machine then
  // asks `current` again. Returns the unsubscribe.
  subscribe?(changed: () => void): () => void;
  // A screen (in SELECT_SCREEN) or a layer was picked by digit.
  picked(step: "select_screen" | "select_layer"): void;
  // A section's window picker was opened or a tile was clicked.
  sectionInteracted(): void;
  current(state: OverlayState): CoachStep | null;
  // "Got it", or Escape stepping back from the view the step was shown over.
  dismiss(step: CoachStep, state: OverlayState): void;
  // replay_coach_tips: everything may be shown again.
  replay(): void;
}

export const noCoach: CoachPort = {
  load: () => {},
  activationStarted: () => {},
  picked: () => {},
  sectionInteracted: () => {},
  current: () => null,
  dismiss: () => {},
  replay: () => {},
};
