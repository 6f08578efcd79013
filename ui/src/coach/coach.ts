// The coach of one overlay window: keeps the seen and dismissed steps and the section-interacted
// flag, answers the current step (title, body and placement) for a mode state, and tells the
// program about every step that enters the seen list (`mark_coach_step_seen`, not waited for,
// failures ignored: the step still counts as seen in this window until the page restarts).
//
// Every overlay window has a coach of its own, and a step is often answered in another window (a
// display picked with a key typed into that one). So each activation reads the stored list back
// (`get_prefs`) and shows no step until the answer is in: a step seen in any window is not shown
// again in this one. A read that fails leaves the list as it was; an answer older than a replay,
// or than a later activation's read, is dropped.
//
// The mode machine calls `load` with the reply of `get_prefs` when the window starts,
// `activationStarted` at every activation, `picked` when a screen or a layer is picked by digit,
// `sectionInteracted` when a tile is clicked or a window picker opened, `dismiss` on "Got it" and
// on Escape (which steps back all the same), `replay` on `replay_coach_tips`, and `current` on every change of its state
// (which also records the implied steps).

import { invoke } from "../bridge";
import type { Screen } from "../editor/model";
import {
  activateCoach,
  type CoachChange,
  coachInputs,
  type CoachPlacement,
  coachPlacement,
  type CoachState,
  type CoachStepId,
  COACH_STEPS,
  coachTitle,
  currentCoachStep,
  dismissCoachStep,
  EMPTY_COACH_STATE,
  isCoachStepId,
  markSectionInteracted,
  pickCoachStep,
  recordImplied,
  type Viewport,
} from "./rules";

// A step as the view draws it.
export interface CoachStep {
  id: CoachStepId;
  title: string;
  body: string;
  placement: CoachPlacement;
}

// The parts of an overlay window's mode state that the coach reads.
export interface CoachModeState {
  mode: string;
  selectedScreen: Screen | null;
  snapshot: { workspace: { screens: readonly unknown[] } } | null;
  layoutSetupDone: boolean;
}

export interface CoachOptions {
  // Records a step in the preferences.
  markSeen?(stepId: CoachStepId): void;
  // Reads the preferences back (the reply of get_prefs, which holds coach_seen).
  readPrefs?(): Promise<unknown>;
  // The window's size in page pixels.
  viewport?(): Viewport;
}

// The seen steps of a `get_prefs` reply: its `coach_seen`, known steps only, each once.
export function seenFromPrefs(prefs: unknown): CoachStepId[] {
  const seen = (prefs as { coach_seen?: unknown } | null)?.coach_seen;
  return Array.isArray(seen) ? [...new Set(seen.filter(isCoachStepId))] : [];
}

function markSeenInPrefs(stepId: CoachStepId): void {
  invoke("mark_coach_step_seen", { stepId }).catch(() => undefined);
}

function readStoredPrefs(): Promise<unknown> {
  return invoke("get_prefs");
}

function windowSize(): Viewport {
  return { width: globalThis.innerWidth ?? 0, height: globalThis.innerHeight ?? 0 };
}

export class Coach {
  private state: CoachState = EMPTY_COACH_STATE;
  private readonly markSeen: (stepId: CoachStepId) => void;
  private readonly readPrefs: () => Promise<unknown>;
  private readonly viewport: () => Viewport;
  private readonly listeners = new Set<() => void>();
  // Counts the reads of the stored list, so that only the answer to the latest one counts; a
  // replay counts as one too.
  private reads = 0;
  private reading = false;

  constructor(options: CoachOptions = {}) {
    this.markSeen = options.markSeen ?? markSeenInPrefs;
    this.readPrefs = options.readPrefs ?? readStoredPrefs;
    this.viewport = options.viewport ?? windowSize;
  }

  // `changed` runs when the coach's lists change between the calls of its user: a stored list has
  // been read back.
  subscribe(changed: () => void): () => void {
    this.listeners.add(changed);
    return () => this.listeners.delete(changed);
  }

  load(prefs: unknown): void {
    const stored = seenFromPrefs(prefs).filter((id) => !this.state.seen.includes(id));
    this.state = { ...this.state, seen: [...this.state.seen, ...stored] };
  }

  // Resolves once the stored list is read back (or the read failed or was overtaken).
  async activationStarted(): Promise<void> {
    this.state = activateCoach(this.state);
    const read = ++this.reads;
    this.reading = true;
    let prefs: unknown = null;
    try {
      prefs = await this.readPrefs();
    } catch {
      // The list stays as it was.
    }
    if (read !== this.reads) return;
    this.load(prefs);
    this.reading = false;
    for (const fn of [...this.listeners]) fn();
  }

  picked(step: "select_screen" | "select_layer"): void {
    this.apply(pickCoachStep(this.state, step));
  }

  sectionInteracted(): void {
    this.state = markSectionInteracted(this.state);
  }

  current(s: CoachModeState): CoachStep | null {
    const inputs = this.inputs(s);
    this.apply(recordImplied(this.state, inputs));
    const id = this.reading ? null : currentCoachStep(s.mode, inputs, this.state);
    if (!id) return null;
    return {
      id,
      title: coachTitle(id, inputs.emptySections),
      body: COACH_STEPS[id].body,
      placement: coachPlacement(s.mode, id, s.selectedScreen, this.viewport()),
    };
  }

  dismiss(step: { id: string }, s: CoachModeState): void {
    if (isCoachStepId(step.id)) this.apply(dismissCoachStep(this.state, step.id, this.inputs(s).setupIncomplete));
  }

  replay(): void {
    this.state = EMPTY_COACH_STATE;
    this.reads++;
    this.reading = false;
  }

  private inputs(s: CoachModeState) {
    return coachInputs(s.selectedScreen, s.layoutSetupDone, s.snapshot ? s.snapshot.workspace.screens.length : null);
  }

  private apply(change: CoachChange): void {
    this.state = change.state;
    for (const id of change.newlySeen) this.markSeen(id);
  }
}
