// The coach-tip state of one overlay window as a hook for the mode-state provider: it loads the seen
// steps from the preferences when the window starts, follows `replay_coach_tips`, records implied
// steps, and tells the program about every step that enters the seen list (not waited for, failures
// ignored: the step still counts as seen in this window).
//
// The provider passes its mode state in `view` on every render and:
// - exposes `coachStep`, `dismissCoachStep` and `markSectionInteracted` through its context;
// - calls `onActivation` at the start of every activation;
// - calls `onPick("select_screen")` / `onPick("select_layer")` when a screen or a layer is picked by digit;
// - runs the first Escape rung as `dismissCoachStep` while `coachStep` is not null.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { invoke, listen, type Unlisten } from "../bridge";
import type { Screen } from "../editor/model";
import {
  activateCoach,
  type CoachChange,
  type CoachInputs,
  coachInputs,
  type CoachState,
  type CoachStepId,
  currentCoachStep,
  dismissCoachStep,
  EMPTY_COACH_STATE,
  isCoachStepId,
  markSectionInteracted,
  pickCoachStep,
  recordImplied,
} from "./rules";

export interface CoachModeView {
  mode: string;
  selectedScreen: Screen | null;
  layoutSetupDone: boolean;
  // The number of screens in the window's snapshot; null without a snapshot.
  screenCount: number | null;
}

export interface CoachControls {
  coachStep: CoachStepId | null;
  inputs: CoachInputs;
  dismissCoachStep(): void;
  markSectionInteracted(): void;
  onActivation(): void;
  onPick(id: "select_screen" | "select_layer"): void;
}

// The seen steps stored in the preferences; none when they cannot be read.
export async function loadCoachSeen(): Promise<CoachStepId[]> {
  try {
    const prefs = await invoke<{ coach_seen?: unknown }>("get_prefs");
    const seen = prefs?.coach_seen;
    return Array.isArray(seen) ? [...new Set(seen.filter(isCoachStepId))] : [];
  } catch {
    return [];
  }
}

export function recordCoachSeen(ids: readonly CoachStepId[]): void {
  for (const stepId of ids) invoke("mark_coach_step_seen", { stepId }).catch(() => undefined);
}

export function useCoach(view: CoachModeView): CoachControls {
  const [state, setState] = useState<CoachState>(EMPTY_COACH_STATE);
  const latest = useRef(state);
  const inputs = useMemo(
    () => coachInputs(view.selectedScreen, view.layoutSetupDone, view.screenCount),
    [view.selectedScreen, view.layoutSetupDone, view.screenCount],
  );
  const now = useRef({ mode: view.mode, inputs });
  now.current = { mode: view.mode, inputs };

  const apply = (change: CoachChange | CoachState) => {
    const next = "newlySeen" in change ? change.state : change;
    latest.current = next;
    setState(next);
    if ("newlySeen" in change) recordCoachSeen(change.newlySeen);
  };

  useEffect(() => {
    let live = true;
    let unlisten: Unlisten | null = null;
    void loadCoachSeen().then((stored) => {
      if (!live) return;
      const seen = [...latest.current.seen, ...stored.filter((id) => !latest.current.seen.includes(id))];
      apply({ ...latest.current, seen });
    });
    listen("replay_coach_tips", () => apply(EMPTY_COACH_STATE)).then(
      (stop) => (live ? (unlisten = stop) : stop()),
      () => undefined,
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    const change = recordImplied(latest.current, inputs);
    if (change.newlySeen.length > 0) apply(change);
  }, [inputs]);

  return {
    coachStep: currentCoachStep(view.mode, inputs, state),
    inputs,
    dismissCoachStep() {
      const { mode, inputs: current } = now.current;
      const id = currentCoachStep(mode, current, latest.current);
      if (id) apply(dismissCoachStep(latest.current, id, current.setupIncomplete));
    },
    markSectionInteracted: () => apply(markSectionInteracted(latest.current)),
    onActivation: () => apply(activateCoach(latest.current)),
    onPick: (id) => apply(pickCoachStep(latest.current, id)),
  };
}
