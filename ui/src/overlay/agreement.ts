// How one overlay window agrees with the others on one order of changes. It holds the newest
// change this window made or adopted (its stamp, see order.ts), the newest input number the core
// sent it, the delivery that opened the overlay, the activation that runs, and the dismissals; from
// these it answers what is stale: an input already acted on, a step overtaken while it waited on
// the core, a repeated trigger, another window's mode sent before the dismissal. It reports this
// window's changes (to the core and, by korvanta_ui_sync, to the other windows) and reads theirs.
//
// A sync carries all that the handling of the next key reads, so that a window that adopted it
// handles that key as the sender would: mode, intent, selection, assign target, layout-setup flag
// and error.
import { errorText, quiet } from "../bridge";
import { type Cause, compareCauses, FIRST, inputNumber, isNewer, localAfter, numbered, type Stamp, stampJson, stampOf } from "./order";
import { assignTargetFrom } from "./rules";
import { type AssignTarget, type Intent, type Mode, MODES, type OverlayState, type Trigger } from "./types";

export const UI_SYNC = "korvanta_ui_sync";

// What the mode machine needs of the core to report.
export interface Reporter {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  emit(event: string, payload?: unknown): Promise<void>;
}

// Another window's change as this window adopts it. The selection is named by id; the adopting
// window finds it in its own snapshot (or keeps the ids until it has one).
export interface Adopted {
  mode: Mode;
  // null when the sync does not say.
  intent: Intent | null;
  layoutSetupDone: boolean | null;
  error: string | null;
  assignTarget: AssignTarget | null;
  selection: Selection;
}

export interface Selection {
  screenId: unknown;
  sectionId: unknown;
}

const INTENTS: readonly Intent[] = ["focus", "assign", "edit_layout"];

export class Agreement {
  private latest: Stamp = FIRST;
  // The cause of the activation begun last, which it reports only once its window can show it.
  private begun: Cause | null = null;
  private lastInput = 0;
  // The core's delivery whose trigger opened the latest activation; null for a request sent once.
  private openedBy: number | null = null;
  private runs = 0;
  // Counts overlay_hide and workspace_reset: a step that sees it change while it waits was
  // dismissed, and takes no further step (it would show the overlay again).
  private dismissals = 0;
  // The overlay was dismissed and no trigger has come since: another window's mode that arrives now
  // was sent before it heard the dismissal, and must not open this window again.
  private dismissedSinceTrigger = false;
  // The selection of a change adopted before this window had a snapshot, found once one arrives.
  private unresolved: Selection | null = null;

  constructor(
    private readonly core: Reporter,
    private readonly label: string,
  ) {}

  // ---- inputs ----

  // The cause of an input the core numbered (a plain local one when it carries no number).
  inputCause(value: unknown): Cause {
    const input = inputNumber(value);
    if (input === null) return this.localCause();
    this.lastInput = Math.max(this.lastInput, input);
    return numbered(input);
  }

  // The newest input number this window has heard, 0 before any. The core takes a window's word
  // that it no longer takes keys as said before the trigger of any newer opening.
  heard(): number {
    return this.lastInput;
  }

  // The cause of an input without the core's number: after everything this window knows of, the
  // activation begun last included (a key typed while it waits for its first report is newer).
  localCause(): Cause {
    const begun = this.begun !== null && compareCauses(this.begun, this.latest.cause) > 0 ? this.begun : this.latest.cause;
    return localAfter(begun, this.lastInput);
  }

  // Whether the state already reflects this numbered input, or a newer one: another window acted
  // on it (or this one did), and it must not act again.
  actedOn(cause: Cause): boolean {
    return cause.local === 0 && cause.input > 0 && compareCauses(this.latest.cause, cause) >= 0;
  }

  // Whether a change of a newer input than `cause` was made or adopted already.
  movedOnFrom(cause: Cause): boolean {
    return compareCauses(this.latest.cause, cause) > 0;
  }

  // Answers, when asked later, whether a step of `cause` was overtaken since now: the overlay was
  // dismissed, a change of a newer input was made or adopted, or a newer trigger opened it again.
  // Such a step sets no mode again.
  overtakenSince(cause: Cause): () => boolean {
    const dismissed = this.dismissedSinceNow();
    const runs = this.runs;
    return () => dismissed() || this.movedOnFrom(cause) || this.runs !== runs;
  }

  // Answers, when asked later, whether the overlay was dismissed (overlay_hide, workspace_reset)
  // since now: a step that waited on the core must then not set a mode again.
  dismissedSinceNow(): () => boolean {
    const dismissals = this.dismissals;
    return () => this.dismissals !== dismissals;
  }

  // ---- triggers, activations and dismissals ----

  // A trigger arrived while the window shows `mode`, with an activation running or not. The core
  // repeats a trigger until a page takes it, so copies of the delivery that opened the overlay may
  // still arrive after the opening (also while its activation ends, idle again); they must not open
  // it afresh over what the user has picked since (false). Any other trigger is a fresh request,
  // equal or not.
  isFresh(trigger: Trigger, mode: Mode, activating: boolean): boolean {
    this.dismissedSinceTrigger = false;
    const delivery = inputNumber(trigger.delivery);
    return (mode === "IDLE" && !activating) || delivery === null || delivery !== this.openedBy;
  }

  // The core's number of the delivery that opened the latest activation; null when its trigger
  // carried none.
  opening(): number | null {
    return this.openedBy;
  }

  // The overlay is open with `trigger` in this window, which follows the others' changes to it.
  opened(trigger: Trigger): void {
    this.openedBy = inputNumber(trigger.delivery);
  }

  // An activation opened by `trigger` for `cause` begins (every step of an older one is stale from
  // now on, and every input heard from now on is newer); the returned run ends it.
  begin(trigger: Trigger, cause: Cause): number {
    this.opened(trigger);
    this.begun = cause;
    return ++this.runs;
  }

  // Whether `run` is still the newest activation (a newer trigger may have overtaken it, or
  // overlay_hide ended it and a newer one began).
  isCurrent(run: number): boolean {
    return run === this.runs;
  }

  // overlay_hide or workspace_reset: every step begun before is stale, and so is a mode another
  // window sent before it heard of it.
  dismissed(): void {
    this.dismissals++;
    this.dismissedSinceTrigger = true;
    this.unresolved = null;
  }

  // ---- report and adopt ----

  // Stamps the state as a change caused by `cause`, reports its mode to the core and tells the
  // other windows. A change older than one this window already made or adopted is not news:
  // nothing is sent. Nor is the sync once a newer change came while the core was told: that one
  // is what the others must hear. Failures are ignored.
  async report(s: OverlayState, cause: Cause): Promise<void> {
    const stamp: Stamp = { cause, seq: this.latest.seq + 1, source: this.label };
    if (!isNewer(stamp, this.latest)) return;
    // Recorded before the first wait: the staleness checks above read it from here on.
    this.latest = stamp;
    this.unresolved = null;
    const wire = stampJson(stamp);
    const payload = {
      mode: s.mode,
      intent: s.intent,
      selectedScreenId: s.selectedScreen?.id ?? null,
      selectedSectionId: s.selectedSection?.id ?? null,
      assignTarget: s.assignTarget,
      layoutSetupDone: s.layoutSetupDone,
      error: s.error,
      source: this.label,
      stamp: wire,
    };
    // The core takes the caller's label as the stamp's source.
    await quiet(this.core.invoke("report_overlay_mode", { mode: s.mode, stamp: wire }));
    if (this.latest !== stamp) return;
    await quiet(this.core.emit(UI_SYNC, payload));
  }

  // Reads another window's sync: the change to adopt, or null when it is this window's own, not a
  // mode, sent before a dismissal this window has heard, or older than a change made or adopted
  // here. A sync without a stamp counts as the newest change there is.
  adopt(payload: unknown, hasSnapshot: boolean): Adopted | null {
    if (typeof payload !== "object" || payload === null) return null;
    const p = payload as Record<string, unknown>;
    if (p.source === this.label) return null;
    if (typeof p.mode !== "string" || !MODES.includes(p.mode as Mode)) return null;
    const mode = p.mode as Mode;
    if (this.dismissedSinceTrigger && mode !== "IDLE") return null;
    const source = String(p.source);
    const stamp = stampOf(p.stamp, source) ?? { cause: this.localCause(), seq: this.latest.seq + 1, source };
    if (!isNewer(stamp, this.latest)) return null;
    this.latest = stamp;
    const selection = { screenId: p.selectedScreenId, sectionId: p.selectedSectionId };
    this.unresolved = hasSnapshot ? null : selection;
    return {
      mode,
      intent: INTENTS.includes(p.intent as Intent) ? (p.intent as Intent) : null,
      layoutSetupDone: typeof p.layoutSetupDone === "boolean" ? p.layoutSetupDone : null,
      error: p.error === null || p.error === undefined ? null : errorText(p.error),
      assignTarget: assignTargetFrom(p.assignTarget),
      selection,
    };
  }

  // The selection of a change adopted before the window had a snapshot, once: the window has one now.
  takeUnresolved(): Selection | null {
    const selection = this.unresolved;
    this.unresolved = null;
    return selection;
  }
}
