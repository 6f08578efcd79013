// The overlay mode machine of one overlay window: its state, the activation on a trigger, the
// report of every mode change to the core and to the other overlay windows, the restore flow,
// dismissal, the Escape ladder, the core's events, and the digit keys with their queue, flash and
// held-digit filter, and the window picker's operations. The core and the clock are injected;
// views subscribe to the state. Handlers always read the latest state, never a captured copy.
import { errorText, FOCUS_CHANGED, type Unlisten } from "../bridge";
import { isFullyAssigned } from "../editor/model";
import { displayIndexOf } from "../shell/route";
import { type CoachPort, noCoach } from "./coach-port";
import { type HeldDigit, holding, isHeld, NOTHING_HELD, released } from "./held-digit";
import { type Cause, compareCauses, FIRST, inputNumber, isNewer, localAfter, numbered, type Stamp, stampJson, stampOf } from "./order";
import { isListKey, type ListKey, sortOpenWindows } from "./rows";
import {
  asSnapshot,
  assignTargetFrom,
  decideActivation,
  findSection,
  GRANT_ACCESSIBILITY,
  intentOf,
  isDigit,
  isTrivial,
  layoutSetupDoneOf,
  modeForScreen,
  optimisticMode,
  refindSection,
  screenById,
  screenForDigit,
  screenSetupDone,
  sectionById,
  sectionByKey,
} from "./rules";
import {
  type AssignTarget,
  type Mode,
  MODES,
  type OverlayState,
  type Screen,
  type Section,
  type Snapshot,
  type Trigger,
} from "./types";

export type { OverlayState } from "./types";

export interface Core {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
}

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};


// A key press or release as the window delivers it.
export interface KeyInput {
  key: string;
  preventDefault(): void;
}

export const UI_SYNC = "korvanta_ui_sync";
export const FLASH_MS = 320;
export const RESTORE_PAUSE_MS = 380;
export const TAP_SHADOW_MS = 2000;
export const REFRESH_MS = 750;
export const SECTION_GONE = "Section no longer exists — pick the column again";
export const NO_WINDOW_ID = "Window has no CGWindowID — cannot assign safely";
export const WINDOW_ID_REQUIRED = "cg_window_id required to assign a window";

// Modes in which a digit is applied (or waits for the snapshot).
const DIGIT_MODES: readonly Mode[] = ["SELECT_SCREEN", "ASSIGN_SCREEN", "EDIT_LAYOUT", "SELECT_APP", "SELECT_LAYER", "ASSIGN_SECTION"];
// Modes that show the overlay on their screen's display only.
const ISOLATING: readonly string[] = ["EDIT_LAYOUT", "SELECT_LAYER", "SELECT_APP", "ASSIGN_SECTION", "RESTORE_LAYER"];

const deliveryOf = (trigger: Trigger): number | null => inputNumber(trigger.delivery);

const quiet = (p: Promise<unknown>): Promise<void> => p.then(
  () => undefined,
  () => undefined,
);

export interface ControllerOptions {
  core: Core;
  label: string | null;
  clock?: Clock;
  coach?: CoachPort;
}

export class OverlayController {
  private state: OverlayState;
  private readonly core: Core;
  private readonly clock: Clock;
  private readonly coach: CoachPort;
  private readonly displayIndex: number;
  private readonly subscribers = new Set<(state: OverlayState) => void>();
  private readonly navHandlers = new Set<(key: ListKey) => void>();
  private unlisteners: Unlisten[] = [];
  private stopped = false;

  // A digit waiting for a snapshot or a mode that can take it, with the input that brought it.
  private queued: { digit: number; cause: Cause } | null = null;
  // The newest change this window made or adopted (see order.ts), and the newest input number
  // the core has sent it.
  private latest: Stamp = FIRST;
  private lastInput = 0;
  // The selection of a mode adopted before this window had a snapshot, found once one arrives.
  private unresolved: { screenId: unknown; sectionId: unknown } | null = null;
  private lastTapAt: number | null = null;
  private held: HeldDigit = NOTHING_HELD;
  private lastPicked: { id: string; shortcut_key: number } | null = null;
  private flashTimer: unknown = null;
  private refreshTimer: unknown = null;
  private drainPending = false;
  private activations = 0;
  // Counts overlay_hide and workspace_reset: an activation that sees it change while it waits was
  // dismissed, and takes no further step (it would show the overlay again).
  private dismissals = 0;
  // The core's delivery whose trigger opened the latest activation; null for a request sent once.
  private openedBy: number | null = null;
  // The overlay was dismissed and no trigger has come since: another window's mode that arrives now
  // was sent before it heard the dismissal, and must not open this window again.
  private dismissedSinceTrigger = false;

  constructor(options: ControllerOptions) {
    this.core = options.core;
    this.clock = options.clock ?? systemClock;
    this.coach = options.coach ?? noCoach;
    const label = options.label ?? "overlay-0";
    this.displayIndex = displayIndexOf(options.label);
    this.state = {
      mode: "IDLE",
      intent: "focus",
      snapshot: null,
      selectedScreen: null,
      selectedSection: null,
      assignTarget: null,
      error: null,
      pressedDigit: null,
      digitFlashId: 0,
      layoutSetupDone: false,
      activating: false,
      listening: false,
      windowLabel: label,
      coachStep: null,
    };
  }

  getState(): OverlayState {
    return this.state;
  }

  subscribe(fn: (state: OverlayState) => void): () => void {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  }

  // The window picker's navigation keys from the event tap.
  onNav(fn: (key: ListKey) => void): () => void {
    this.navHandlers.add(fn);
    return () => this.navHandlers.delete(fn);
  }

  // Registers the listeners in their start order and acknowledges the core.
  async start(): Promise<void> {
    this.unlisteners.push(this.coach.subscribe?.(() => this.set({})) ?? (() => {}));
    const prefs = this.core.invoke("get_prefs").then(
      (p) => this.coachChanged(() => this.coach.load(p)),
      () => undefined,
    );
    await this.on<Trigger | null>("trigger_overlay", (payload) => this.triggerReceived(payload ?? {}));
    this.acknowledge();
    await this.on(FOCUS_CHANGED, (focused) => {
      if (focused === true) this.acknowledge();
    });
    await this.on("overlay_hide", () => this.overlayHidden());
    await this.on("workspace_reset", () => this.workspaceReset());
    await this.on<{ digit?: unknown; press?: unknown } | null>("korvanta_overlay_digit", (p) => {
      this.lastTapAt = this.clock.now();
      this.enterDigit(p?.digit, this.inputCause(p?.press));
    });
    await this.on<{ digit?: unknown } | null>("korvanta_overlay_digit_up", (p) => this.digitUp(p?.digit));
    await this.on<{ key?: unknown } | null>("korvanta_app_list_nav", (p) => {
      const key = p?.key;
      if (isListKey(key)) for (const fn of [...this.navHandlers]) fn(key);
    });
    await this.on(UI_SYNC, (p) => this.syncReceived(p));
    await this.on("replay_coach_tips", () => this.coachChanged(() => this.coach.replay()));
    if (!this.stopped) this.set({ listening: true });
    await prefs;
  }

  stop(): void {
    this.stopped = true;
    for (const unlisten of this.unlisteners) unlisten();
    this.unlisteners = [];
    this.stopRefresh();
    if (this.flashTimer !== null) this.clock.clearTimeout(this.flashTimer);
    this.flashTimer = null;
  }

  private async on<T>(event: string, handler: (payload: T) => void): Promise<void> {
    try {
      const unlisten = await this.core.listen<T>(event, handler);
      if (this.stopped) unlisten();
      else this.unlisteners.push(unlisten);
    } catch {
      // A window that cannot hear an event still works with the others.
    }
  }

  // ---- state ----

  private set(patch: Partial<OverlayState>): void {
    const prev = this.state;
    const next = { ...prev, ...patch };
    if (this.unresolved && next.snapshot && next.snapshot !== prev.snapshot && !patch.selectedScreen) {
      Object.assign(next, this.selectionIn(next.snapshot, next.mode, this.unresolved.screenId, this.unresolved.sectionId));
      this.unresolved = null;
    }
    next.coachStep = this.coach.current(next);
    this.state = next;
    for (const fn of [...this.subscribers]) fn(next);
    if (prev.mode !== next.mode) {
      if (next.mode === "SELECT_APP") this.startRefresh();
      else if (prev.mode === "SELECT_APP") this.stopRefresh();
    }
    if (prev.mode !== next.mode || prev.coachStep?.id !== next.coachStep?.id) this.interactiveRule();
    // Back to IDLE with no activation running: a digit still queued belonged to the overlay that
    // just ended, and must not act in a later one.
    if (next.mode === "IDLE" && !next.activating) this.queued = null;
    if ((prev.mode !== next.mode || prev.snapshot !== next.snapshot) && this.queued !== null) this.scheduleDrain();
  }

  private coachChanged(change: () => void): void {
    change();
    this.set({});
  }

  // Stamps the current state as a change caused by `cause`, reports its mode to the core and tells
  // the other windows. A change older than one this window already made or adopted is not news:
  // nothing is sent. Nor is the sync once a newer change came while the core was told: that one
  // is what the others must hear. Failures are ignored.
  private async report(cause: Cause): Promise<void> {
    const s = this.state;
    const stamp: Stamp = { cause, seq: this.latest.seq + 1, source: s.windowLabel };
    if (!isNewer(stamp, this.latest)) return;
    this.latest = stamp;
    this.unresolved = null;
    const wire = stampJson(stamp);
    const payload = {
      mode: s.mode,
      selectedScreenId: s.selectedScreen?.id ?? null,
      selectedSectionId: s.selectedSection?.id ?? null,
      assignTarget: s.assignTarget,
      error: s.error,
      source: s.windowLabel,
      stamp: wire,
    };
    // The core takes the caller's label as the stamp's source.
    await quiet(this.core.invoke("report_overlay_mode", { mode: s.mode, stamp: wire }));
    if (this.latest !== stamp) return;
    await quiet(this.core.emit(UI_SYNC, payload));
  }

  // The cause of an input the core numbered (a plain local one when it carries no number).
  private inputCause(value: unknown): Cause {
    const input = inputNumber(value);
    if (input === null) return this.localCause();
    this.lastInput = Math.max(this.lastInput, input);
    return numbered(input);
  }

  // The cause of an input only this window saw: after everything it knows of.
  private localCause(): Cause {
    return localAfter(this.latest.cause, this.lastInput);
  }

  // Whether the state already reflects this numbered input, or a newer one: another window acted
  // on it (or this one did), and it must not act again.
  private actedOn(cause: Cause): boolean {
    return cause.local === 0 && cause.input > 0 && compareCauses(this.latest.cause, cause) >= 0;
  }

  // Answers, when asked later, whether a step of `cause` was overtaken since now: the overlay was
  // dismissed, or a change of a newer input was made or adopted. Such a step sets no mode again.
  private overtakenSince(cause: Cause): () => boolean {
    const dismissed = this.dismissedSinceNow();
    return () => dismissed() || compareCauses(this.latest.cause, cause) > 0;
  }

  private async loadSnapshot(includeOpenWindows: boolean): Promise<Snapshot> {
    const reply = await this.core.invoke("get_workspace_snapshot", {
      includeOpenWindows,
      include_open_windows: includeOpenWindows,
    });
    return asSnapshot(reply);
  }

  private fire(cmd: string, args: Record<string, unknown> = {}): void {
    void quiet(this.core.invoke(cmd, args));
  }

  // Answers, when asked later, whether the overlay was dismissed (overlay_hide, workspace_reset)
  // since now: a step that waited on the core must then not set a mode again.
  private dismissedSinceNow(): () => boolean {
    const dismissals = this.dismissals;
    return () => this.dismissals !== dismissals;
  }

  private sleep(ms: number): Promise<void> {
    return new Promise((resolve) => this.clock.setTimeout(resolve, ms));
  }

  private isolate(displayIndex: number | null, interactive: boolean): void {
    this.fire("isolate_overlay_screen", { displayIndex, interactive });
  }

  private interactiveRule(): void {
    const s = this.state;
    if (!s.coachStep && s.mode !== "SELECT_LAYER") return;
    if (s.selectedScreen) this.isolate(s.selectedScreen.display_index, true);
    else this.fire("show_overlay_interactive");
  }

  // ---- trigger hand-shake and activation ----

  private triggerReceived(trigger: Trigger): void {
    this.dismissedSinceTrigger = false;
    this.fire("consume_overlay_trigger");
    const received = typeof trigger === "object" && trigger !== null ? trigger : {};
    // The core repeats a trigger until a page takes it, so copies of the delivery that opened the
    // overlay may still arrive after the opening; they must not open it afresh over what the user
    // has picked since. Any other trigger is a fresh request, equal or not.
    if (this.state.mode !== "IDLE" && deliveryOf(received) !== null && deliveryOf(received) === this.openedBy) return;
    void this.activate(received, this.inputCause(received.delivery));
  }

  private acknowledge(): void {
    this.fire("ack_overlay_listeners_ready");
    void this.pollPending();
  }

  private async pollPending(): Promise<void> {
    if (this.state.activating || this.state.mode !== "IDLE") return;
    try {
      const pending = await this.core.invoke<Trigger | null>("take_pending_overlay_trigger");
      if (pending !== null && pending !== undefined) this.triggerReceived(pending);
    } catch {
      // The core sends the trigger again while it is pending.
    }
  }

  async activate(trigger: Trigger, cause: Cause = this.localCause()): Promise<void> {
    if (this.state.activating) return;
    // Another window opened with this trigger and the user has moved on there since: this window
    // follows that, and only needs a snapshot to draw it.
    if (compareCauses(cause, this.latest.cause) < 0) {
      if (!this.state.snapshot) void this.catchUp();
      return;
    }
    const run = ++this.activations;
    this.openedBy = deliveryOf(trigger);
    this.set({ activating: true });
    try {
      await this.runActivation(trigger, cause);
    } finally {
      // overlay_hide may have ended this run's mark already and a newer run set its own.
      if (run === this.activations) this.set({ activating: false });
    }
  }

  // Loads the snapshot a window that follows the others has not had yet.
  private async catchUp(): Promise<void> {
    const dismissed = this.dismissedSinceNow();
    try {
      const snapshot = await this.loadSnapshot(false);
      if (!dismissed() && !this.state.snapshot) this.set({ snapshot, layoutSetupDone: layoutSetupDoneOf(snapshot) });
    } catch {
      // The next activation loads it.
    }
  }

  private async runActivation(trigger: Trigger, cause: Cause): Promise<void> {
    const intent = intentOf(trigger.mode);
    this.coach.activationStarted();
    const previous = this.state.snapshot;
    const optimistic = optimisticMode(intent, this.state.layoutSetupDone, previous ? previous.workspace.screens.length : 2);
    this.set({ intent, selectedSection: null });
    this.fire("set_overlay_ui_active", { active: true });
    if (intent === "assign") {
      this.set({ assignTarget: assignTargetFrom(trigger), selectedScreen: null, mode: "ASSIGN_SCREEN", error: null });
    } else {
      this.set({ assignTarget: null, selectedScreen: null, mode: optimistic });
    }
    // Dismissed, or moved on meanwhile by another window's sync or a key in this one: the mode that
    // stands now is newer than anything this activation decides from what it knew before.
    const dismissed = this.dismissedSinceNow();
    const overtaken = this.overtakenSince(cause);
    void this.report(cause);

    try {
      const snapshot = await this.loadSnapshot(false);
      if (dismissed()) return;
      // Kept even when overtaken: it is what this window draws the others' mode with.
      const layoutSetupDone = layoutSetupDoneOf(snapshot);
      this.set({ snapshot, layoutSetupDone });
      if (overtaken()) return;
      const screens = snapshot.workspace.screens;
      const decision = decideActivation(intent, layoutSetupDone, screens);

      if (decision.passthrough) {
        this.set({ mode: "IDLE", selectedScreen: null, selectedSection: null, assignTarget: null });
        this.fire("set_overlay_ui_active", { active: false });
        // The optimistic mode went out above; IDLE follows so the other windows do not stay in it.
        await this.report(cause);
        await quiet(this.core.invoke("hide_overlay"));
        return;
      }

      let error = snapshot.accessibility_trusted ? null : GRANT_ACCESSIBILITY;
      if (intent === "assign") {
        const target = assignTargetFrom(trigger);
        await this.core.invoke("show_overlay");
        if (overtaken()) return;
        this.set({ assignTarget: target, selectedScreen: null, mode: "ASSIGN_SCREEN", error });
        await this.report(cause);
        return;
      }

      await this.core.invoke(decision.mode === "EDIT_LAYOUT" ? "show_overlay_interactive" : "show_overlay");
      if (overtaken()) return;
      const named = decision.screen ? screenById(snapshot, decision.screen.id) : null;
      if (named && decision.mode !== "SELECT_SCREEN") {
        if (ISOLATING.includes(decision.mode)) this.isolate(named.display_index, decision.mode === "EDIT_LAYOUT");
        if (decision.mode === "RESTORE_LAYER") {
          await this.restore(named, named.active_layer, cause);
          return;
        }
        if (decision.mode === "SELECT_LAYER") {
          try {
            const fresh = await this.switchAndReload(named);
            if (overtaken()) return;
            this.set({ snapshot: fresh, selectedScreen: screenById(fresh, named.id) ?? named, selectedSection: null, assignTarget: null, mode: "SELECT_LAYER", error });
            await this.report(cause);
            return;
          } catch (failure) {
            if (overtaken()) return;
            error = errorText(failure);
          }
        }
        this.set({ selectedScreen: named, selectedSection: null, assignTarget: null, mode: decision.mode, error });
        await this.report(cause);
        return;
      }
      const mode: Mode = decision.mode === "RESTORE_LAYER" ? "SELECT_SCREEN" : decision.mode;
      this.set({ assignTarget: null, selectedScreen: null, selectedSection: null, mode, error });
      await this.report(cause);
    } catch (failure) {
      if (overtaken()) return;
      this.set({ error: errorText(failure), mode: intent === "assign" ? "ASSIGN_SCREEN" : "SELECT_SCREEN" });
    }
  }

  // Makes the screen's active layer current without raising, then reloads the snapshot.
  private async switchAndReload(screen: Screen): Promise<Snapshot> {
    await this.core.invoke("ws_switch_layer", { screenId: screen.id, layerIndex: screen.active_layer, raise: false });
    return this.loadSnapshot(false);
  }

  // Re-tiles the layer while the overlay still shows, hides the overlay, then raises the windows.
  async restore(screen: Screen, layerIndex: number, cause: Cause): Promise<void> {
    this.set({ mode: "IDLE", selectedScreen: null, selectedSection: null, assignTarget: null });
    await this.report(cause);
    try {
      await this.core.invoke("ws_switch_layer", { screenId: screen.id, layerIndex, raise: false });
      await this.sleep(RESTORE_PAUSE_MS);
    } catch (failure) {
      this.set({ error: errorText(failure) });
    }
    this.fire("set_overlay_ui_active", { active: false });
    await quiet(this.core.invoke("hide_overlay"));
    try {
      await this.core.invoke("ws_raise_layer_windows", { screenId: screen.id, layerIndex });
    } catch (failure) {
      this.set({ error: errorText(failure) });
    }
  }

  // Whether leaving the editor now should mark the screen's layout as set up.
  private completesSetup(mode: Mode, fresh: Screen | null, selected: Screen | null): boolean {
    if (mode !== "EDIT_LAYOUT" && mode !== "SELECT_APP") return false;
    return (fresh !== null && isFullyAssigned(fresh)) || (selected !== null && isFullyAssigned(selected));
  }

  async dismiss(cause: Cause): Promise<void> {
    const selectedId = this.state.selectedScreen?.id ?? null;
    let fresh: Screen | null = null;
    try {
      const snapshot = await this.loadSnapshot(true);
      fresh = selectedId === null ? null : screenById(snapshot, selectedId);
      this.set({ layoutSetupDone: screenSetupDone(fresh, snapshot) });
    } catch {
      // Dismissing goes on with what the window knows.
    }
    const s = this.state;
    if (this.completesSetup(s.mode, fresh, s.selectedScreen)) {
      try {
        await this.core.invoke("mark_layout_setup_done", { screenId: s.selectedScreen?.id ?? null });
        const selected = this.state.selectedScreen;
        this.set({ layoutSetupDone: true, selectedScreen: selected ? { ...selected, layout_setup_done: true } : null });
      } catch {
        // The next dismissal tries again.
      }
    }
    this.set({ mode: "IDLE", selectedScreen: null, selectedSection: null, assignTarget: null, error: null });
    await this.report(cause);
    await quiet(this.core.invoke("hide_overlay"));
  }

  async enterEditLayout(cause: Cause = this.localCause()): Promise<void> {
    const s = this.state;
    if (s.mode !== "SELECT_LAYER" || !s.selectedScreen) return;
    const screen = s.selectedScreen;
    this.held = NOTHING_HELD;
    this.lastPicked = null;
    this.set({ intent: "edit_layout", selectedSection: null, assignTarget: null });
    const overtaken = this.overtakenSince(cause);
    await quiet(this.core.invoke("show_overlay_interactive"));
    await quiet(this.core.invoke("isolate_overlay_screen", { displayIndex: screen.display_index, interactive: true }));
    if (overtaken()) return;
    this.set({ mode: "EDIT_LAYOUT", error: null });
    await this.report(cause);
  }

  // ---- the core's events ----

  private overlayHidden(): void {
    this.dismissals++;
    this.dismissedSinceTrigger = true;
    const s = this.state;
    const mode = s.mode;
    const selected = s.selectedScreen;
    this.fire("set_overlay_ui_active", { active: false });
    if (mode === "EDIT_LAYOUT" || mode === "SELECT_APP") {
      void (async () => {
        try {
          const snapshot = await this.loadSnapshot(true);
          const fresh = selected ? screenById(snapshot, selected.id) : null;
          if (!this.completesSetup(mode, fresh, selected)) return;
          await this.core.invoke("mark_layout_setup_done", { screenId: selected?.id ?? null });
          this.set({ layoutSetupDone: true });
        } catch {
          // Marking waits for the next time the layout is left complete.
        }
      })();
    }
    this.queued = null;
    this.unresolved = null;
    this.held = NOTHING_HELD;
    this.set({ activating: false, mode: "IDLE", selectedScreen: null, selectedSection: null, assignTarget: null, error: null });
  }

  private workspaceReset(): void {
    this.dismissals++;
    this.dismissedSinceTrigger = true;
    this.queued = null;
    this.unresolved = null;
    this.held = NOTHING_HELD;
    this.fire("set_overlay_ui_active", { active: false });
    this.set({
      layoutSetupDone: false,
      activating: false,
      snapshot: null,
      mode: "IDLE",
      selectedScreen: null,
      selectedSection: null,
      assignTarget: null,
      error: null,
    });
  }

  private syncReceived(payload: unknown): void {
    if (typeof payload !== "object" || payload === null) return;
    const p = payload as Record<string, unknown>;
    if (p.source === this.state.windowLabel) return;
    if (typeof p.mode !== "string" || !MODES.includes(p.mode as Mode)) return;
    const mode = p.mode as Mode;
    if (this.dismissedSinceTrigger && mode !== "IDLE") return;
    // Older than a change this window made or adopted since: that change stands. A sync without a
    // stamp counts as the newest change there is.
    const stamp = stampOf(p.stamp, String(p.source)) ?? { cause: this.localCause(), seq: this.latest.seq + 1, source: String(p.source) };
    if (!isNewer(stamp, this.latest)) return;
    this.latest = stamp;
    // The digit waiting here was acted on by the sender, or is older than what it did.
    if (this.queued && this.actedOn(this.queued.cause)) this.queued = null;
    const patch: Partial<OverlayState> = {
      mode,
      error: p.error === null || p.error === undefined ? null : errorText(p.error),
      assignTarget: assignTargetFrom(p.assignTarget),
    };
    const snapshot = this.state.snapshot;
    if (!snapshot) {
      if (mode !== "SELECT_APP") this.held = NOTHING_HELD;
      this.unresolved = { screenId: p.selectedScreenId, sectionId: p.selectedSectionId };
      this.set(patch);
      return;
    }
    this.unresolved = null;
    this.set({ ...patch, ...this.selectionIn(snapshot, mode, p.selectedScreenId, p.selectedSectionId) });
  }

  // The screen and section another window's sync names, as this window's snapshot has them; the
  // held-digit filter holds the section's key when that window opened its picker.
  private selectionIn(snapshot: Snapshot, mode: Mode, screenId: unknown, sectionId: unknown): Pick<OverlayState, "selectedScreen" | "selectedSection"> {
    const screen = typeof screenId === "string" ? screenById(snapshot, screenId) : null;
    const section = screen && typeof sectionId === "string" ? sectionById(screen, sectionId) : null;
    this.held = mode === "SELECT_APP" && section ? holding(section.shortcut_key) : NOTHING_HELD;
    return { selectedScreen: screen, selectedSection: section };
  }

  // ---- keys and digits ----

  // Escape and the digit keys pressed in this window (listened to in the capture phase).
  keyDown(event: KeyInput): void {
    if (event.key === "Escape") {
      if (this.state.mode === "IDLE") return;
      event.preventDefault();
      this.escape();
      return;
    }
    if (!/^[1-9]$/.test(event.key)) return;
    event.preventDefault();
    // The event tap sends the same key as an event; a key press soon after a tap digit is its echo.
    if (this.lastTapAt !== null && this.clock.now() - this.lastTapAt <= TAP_SHADOW_MS) return;
    this.enterDigit(Number(event.key));
  }

  // A digit key released in this window releases the held digit as the tap's key-up does.
  keyUp(event: KeyInput): void {
    if (/^[1-9]$/.test(event.key)) this.digitUp(Number(event.key));
  }

  private digitUp(digit: unknown): void {
    if (isDigit(digit)) this.held = released(this.held, digit, this.clock.now());
  }

  private escape(): void {
    const s = this.state;
    if (s.coachStep) {
      this.dismissCoachStep();
      return;
    }
    const cause = this.localCause();
    switch (s.mode) {
      case "SELECT_APP":
        this.held = NOTHING_HELD;
        this.set({ selectedSection: null, mode: "EDIT_LAYOUT", error: null });
        void this.report(cause);
        return;
      case "SELECT_LAYER":
      case "ASSIGN_SECTION":
        this.set({ selectedScreen: null, mode: s.mode === "SELECT_LAYER" ? "SELECT_SCREEN" : "ASSIGN_SCREEN", error: null });
        this.isolate(null, false);
        void this.report(cause);
        return;
      default:
        void this.dismiss(cause);
    }
  }

  private onOtherDisplay(): boolean {
    const selected = this.state.selectedScreen;
    return selected !== null && selected.display_index !== this.displayIndex;
  }

  // A digit from the tap (`cause` numbered by the core) or typed in this window (a local cause).
  // It waits only for a snapshot, or in IDLE for the activation that runs; otherwise it acts at
  // once, also while an activation runs, whose older decision then yields to it.
  enterDigit(digit: unknown, cause: Cause = this.localCause()): void {
    if (!isDigit(digit) || this.onOtherDisplay() || this.actedOn(cause)) return;
    const s = this.state;
    if (s.mode === "IDLE") {
      if (s.activating) this.queue(digit, cause);
      return;
    }
    if (!s.snapshot) {
      this.queue(digit, cause);
      return;
    }
    if (!this.applyDigit(digit, cause)) this.queued = { digit, cause };
  }

  private queue(digit: number, cause: Cause): void {
    this.flash(digit);
    this.queued = { digit, cause };
  }

  private scheduleDrain(): void {
    if (this.drainPending) return;
    this.drainPending = true;
    queueMicrotask(() => {
      this.drainPending = false;
      const s = this.state;
      const queued = this.queued;
      if (queued === null || !s.snapshot || !DIGIT_MODES.includes(s.mode)) return;
      this.queued = null;
      if (this.onOtherDisplay() || this.actedOn(queued.cause)) return;
      if (!this.applyDigit(queued.digit, queued.cause)) this.queued = queued;
    });
  }

  private flash(digit: number): void {
    if (this.flashTimer !== null) this.clock.clearTimeout(this.flashTimer);
    this.set({ pressedDigit: digit, digitFlashId: this.state.digitFlashId + 1 });
    this.flashTimer = this.clock.setTimeout(() => {
      this.flashTimer = null;
      this.set({ pressedDigit: null });
    }, FLASH_MS);
  }

  private showFailure(work: Promise<unknown>): void {
    work.catch((failure) => this.set({ error: errorText(failure) }));
  }

  // Applies a digit in the current mode; false when the mode has no use for it.
  private applyDigit(d: number, cause: Cause): boolean {
    const s = this.state;
    if (s.mode === "SELECT_APP" && isHeld(this.held, d, this.clock.now())) return true;
    this.flash(d);
    switch (s.mode) {
      case "SELECT_SCREEN":
      case "ASSIGN_SCREEN":
        this.pickScreen(d, cause);
        return true;
      case "SELECT_LAYER": {
        if (!s.selectedScreen) return false;
        const fresh = screenById(s.snapshot, s.selectedScreen.id) ?? s.selectedScreen;
        if (d - 1 < fresh.layers.length) {
          this.coachChanged(() => this.coach.picked("select_layer"));
          void this.restore(fresh, d - 1, cause);
        }
        return true;
      }
      case "EDIT_LAYOUT": {
        if (!s.selectedScreen) return false;
        const fresh = screenById(s.snapshot, s.selectedScreen.id) ?? s.selectedScreen;
        const section = sectionByKey(fresh, d);
        if (section) {
          this.set({ selectedScreen: fresh });
          this.openSectionAppPicker(section, d, fresh, cause);
        }
        return true;
      }
      case "ASSIGN_SECTION": {
        const screen = s.selectedScreen;
        const target = s.assignTarget;
        if (!screen || !target) return false;
        if (sectionByKey(screen, d)) this.showFailure(this.assignToSection(screen, d, target, cause));
        return true;
      }
      case "SELECT_APP": {
        if (!s.selectedScreen || !s.selectedSection || !s.snapshot) return false;
        this.held = NOTHING_HELD;
        const choice = sortOpenWindows(s.snapshot.open_windows)[d - 1];
        if (choice) void this.pickOpenWindowForSelectedSection(choice.pid, choice.window_index ?? 0, choice.title, choice.cg_window_id ?? 0, cause);
        return true;
      }
      default:
        return false;
    }
  }

  private async assignToSection(screen: Screen, key: number, target: AssignTarget, cause: Cause): Promise<void> {
    if (!(target.cg_window_id > 0)) throw WINDOW_ID_REQUIRED;
    await this.core.invoke("ws_assign_by_screen_section", {
      screenId: screen.id,
      sectionKey: key,
      pid: target.pid,
      cgWindowId: target.cg_window_id,
      cg_window_id: target.cg_window_id,
      raise: false,
    });
    await this.dismiss(cause);
  }

  private pickScreen(d: number, cause: Cause): void {
    const s = this.state;
    const screen = screenForDigit(s.snapshot?.workspace.screens ?? [], d);
    if (!screen) return;
    if (s.intent === "focus" && isTrivial(screen)) {
      void this.dismiss(cause);
      return;
    }
    if (s.mode === "SELECT_SCREEN") this.coachChanged(() => this.coach.picked("select_screen"));
    const layoutSetupDone = screen.layout_setup_done ?? this.state.layoutSetupDone;
    const mode = modeForScreen(this.state.intent, layoutSetupDone, screen);
    this.set({ layoutSetupDone, selectedScreen: screen, selectedSection: null });
    if (mode === "EDIT_LAYOUT") {
      this.fire("show_overlay_interactive");
      this.isolate(screen.display_index, true);
      this.set({ mode: "EDIT_LAYOUT" });
      void this.report(cause);
      return;
    }
    this.isolate(screen.display_index, false);
    if (mode === "RESTORE_LAYER") {
      void this.restore(screen, screen.active_layer, cause);
    } else if (mode === "SELECT_LAYER") {
      const overtaken = this.overtakenSince(cause);
      this.showFailure(
        this.switchAndReload(screen).then((fresh) => {
          if (overtaken()) return;
          this.set({ snapshot: fresh, selectedScreen: screenById(fresh, screen.id) ?? screen, mode: "SELECT_LAYER" });
          return this.report(cause);
        }),
      );
    } else {
      this.set({ mode: "ASSIGN_SECTION" });
      void this.report(cause);
    }
  }

  // ---- window picker ----

  openSectionAppPicker(section: Section, heldDigit: number | null, screen?: Screen | null, cause: Cause = this.localCause()): void {
    const s = this.state;
    const given = screen ?? s.selectedScreen;
    const use = (given ? screenById(s.snapshot, given.id) : null) ?? given;
    if (!use || (s.mode !== "EDIT_LAYOUT" && s.mode !== "SELECT_APP")) return;
    const picked = findSection(use, section) ?? section;
    this.coachChanged(() => this.coach.sectionInteracted());
    this.flash(picked.shortcut_key);
    this.lastPicked = { id: picked.id, shortcut_key: picked.shortcut_key };
    this.queued = null;
    this.held = holding(heldDigit);
    this.set({ selectedScreen: use, selectedSection: picked, mode: "SELECT_APP" });
    void this.report(cause);
  }

  async refreshSnapshot(): Promise<Snapshot | null> {
    let snapshot: Snapshot;
    try {
      snapshot = await this.loadSnapshot(true);
    } catch {
      return null;
    }
    const s = this.state;
    const live = s.selectedScreen ? (screenById(snapshot, s.selectedScreen.id) ?? s.selectedScreen) : null;
    if (s.mode === "SELECT_APP") {
      this.set({ snapshot, selectedScreen: live, selectedSection: refindSection(live, s.selectedSection) ?? s.selectedSection });
      return snapshot;
    }
    const patch: Partial<OverlayState> = {
      snapshot,
      selectedSection: refindSection(live, s.selectedSection),
      layoutSetupDone: screenSetupDone(live, snapshot),
    };
    if (live) patch.selectedScreen = live;
    this.set(patch);
    return snapshot;
  }

  private startRefresh(): void {
    this.stopRefresh();
    const tick = () => {
      void this.refreshSnapshot();
      this.refreshTimer = this.clock.setTimeout(tick, REFRESH_MS);
    };
    tick();
  }

  private stopRefresh(): void {
    if (this.refreshTimer !== null) this.clock.clearTimeout(this.refreshTimer);
    this.refreshTimer = null;
  }

  async pickOpenWindowForSelectedSection(
    pid: number,
    windowIndex: number,
    title: string,
    cgWindowId: number,
    cause: Cause = this.localCause(),
  ): Promise<void> {
    if (this.state.mode !== "SELECT_APP") return;
    try {
      await this.pickWindow(pid, windowIndex, title, cgWindowId, cause);
    } catch (failure) {
      this.set({ error: errorText(failure) });
    } finally {
      this.lastPicked = null;
    }
  }

  private async pickWindow(pid: number, windowIndex: number, title: string, cgWindowId: number, cause: Cause): Promise<void> {
    try {
      const fresh = await this.loadSnapshot(true);
      this.set({ snapshot: fresh });
    } catch {
      // The window's last snapshot serves.
    }
    const s = this.state;
    const live = s.selectedScreen ? (screenById(s.snapshot, s.selectedScreen.id) ?? s.selectedScreen) : null;
    const last = this.lastPicked;
    const section = s.selectedSection ?? (live && last ? findSection(live, last) : null);
    if (s.mode !== "SELECT_APP" || !live || !section?.id) return;

    const target = findSection(live, section);
    if (!target?.id) {
      this.set({ error: SECTION_GONE });
      return;
    }
    if (!(cgWindowId > 0)) {
      this.set({ error: NO_WINDOW_ID });
      return;
    }
    const known = s.snapshot?.open_windows.find((w) => w.pid === pid && w.cg_window_id === cgWindowId);
    const index = known ? (known.window_index ?? 0) : windowIndex;
    const windowTitle = known ? known.title : title;
    const holder = target.apps.find((a) => (a.cg_window_id ?? 0) !== 0 && a.cg_window_id === cgWindowId);

    this.held = NOTHING_HELD;
    const overtaken = this.overtakenSince(cause);
    this.set({ selectedSection: null, selectedScreen: live, mode: "EDIT_LAYOUT", assignTarget: null, error: null });
    await this.report(cause);

    if (holder) {
      await this.core.invoke("focus_app_in_section", { screenId: live.id, sectionKey: target.shortcut_key, appKey: holder.shortcut_key });
    } else {
      const titleArg = windowTitle ? windowTitle : null;
      await this.core.invoke("ws_assign_window_to_section", {
        pid,
        sectionId: target.id,
        cgWindowId,
        cg_window_id: cgWindowId,
        windowIndex: index,
        window_index: index,
        windowTitle: titleArg,
        window_title: titleArg,
        raise: false,
      });
    }
    const refreshed = await this.refreshSnapshot();
    if (overtaken()) return;
    const screen = (refreshed ? screenById(refreshed, live.id) : null) ?? this.state.selectedScreen ?? live;
    if (isFullyAssigned(screen)) {
      await this.dismiss(cause);
      return;
    }
    this.set({ selectedSection: null, selectedScreen: screen, mode: "EDIT_LAYOUT" });
    await this.report(cause);
  }

  // ---- coach tips ----

  dismissCoachStep(): void {
    const step = this.state.coachStep;
    if (step) this.coachChanged(() => this.coach.dismiss(step, this.state));
  }

  markSectionInteracted(): void {
    this.coachChanged(() => this.coach.sectionInteracted());
  }
}
