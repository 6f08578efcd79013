// The overlay mode machine of one overlay window: its state, the activation on a trigger, the
// Escape ladder, the core's events and the window picker's operations. How the windows agree on
// one order of changes is agreement.ts; what a digit key does is digit-keys.ts; how the overlay is
// put away (a restore, a dismissal, overlay_hide) is put-away.ts. The core and the clock are
// injected; views subscribe to the state. Handlers always read the latest state, never a captured
// copy.
import { errorText, FOCUS_CHANGED, quiet, type Unlisten } from "../bridge";
import { isFullyAssigned } from "../editor/model";
import { displayIndexOf } from "../shell/route";
import { Agreement, type Selection, UI_SYNC } from "./agreement";
import { type Clock, systemClock } from "./clock";
import { type CoachPort, noCoach } from "./coach-port";
import { DigitKeys } from "./digit-keys";
import type { Cause } from "./order";
import { PutAway } from "./put-away";
import { isListKey, type ListKey } from "./rows";
import {
  asSnapshot,
  assignTargetFrom,
  decideActivation,
  findSection,
  GRANT_ACCESSIBILITY,
  intentOf,
  isTrivial,
  layoutSetupDoneOf,
  modeForScreen,
  optimisticMode,
  refindSection,
  screenById,
  screenSetupDone,
  sectionById,
} from "./rules";
import { type AssignTarget, type Mode, type OverlayState, type Screen, type Section, type Snapshot, type Trigger } from "./types";
import { drawnModel, showsReadyView } from "./view-model";

export type { OverlayState } from "./types";

export interface Core {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
}

// A key press or release as the window delivers it.
export interface KeyInput {
  key: string;
  preventDefault(): void;
}

export const REFRESH_MS = 750;
export const SECTION_GONE = "Section no longer exists — pick the column again";
export const NO_WINDOW_ID = "Window has no CGWindowID — cannot assign safely";
export const WINDOW_ID_REQUIRED = "cg_window_id required to assign a window";

// What the window draws, as the core is told it (report_overlay_drawn): nothing ({}), the screen
// picking a Cmd+Tab opens on, on the desktop of a digest ({ready}; "" for a snapshot without one),
// or a view of the opening the core numbered ({opening}; 0 for one it did not number). An opening
// that shows that screen picking says both: the next Cmd+Tab on the same desktop opens on it.
interface Drawn {
  ready?: string;
  opening?: number;
}

// Modes that show the overlay on their screen's display only.
const ISOLATING: readonly string[] = ["EDIT_LAYOUT", "SELECT_LAYER", "SELECT_APP", "ASSIGN_SECTION", "RESTORE_LAYER"];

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
  private readonly agreement: Agreement;
  private readonly digits: DigitKeys;
  private readonly putAway: PutAway;
  private readonly subscribers = new Set<(state: OverlayState) => void>();
  private readonly navHandlers = new Set<(key: ListKey) => void>();
  private unlisteners: Unlisten[] = [];
  private stopped = false;
  // What the window draws (see drawn) as of the last change, what the core was last told of it
  // (null before anything: a page that starts, or starts again, tells it what it draws from the
  // first frame), and the count of changes.
  private drawnNow: string | null = null;
  private drawnTold: string | null = null;
  private drawnChanges = 0;
  private drawnTelling = false;
  private readonly displayIndex: number;
  private lastPicked: { id: string; shortcut_key: number } | null = null;
  private refreshTimer: unknown = null;

  constructor(options: ControllerOptions) {
    this.core = options.core;
    this.clock = options.clock ?? systemClock;
    this.coach = options.coach ?? noCoach;
    const label = options.label ?? "overlay-0";
    this.displayIndex = displayIndexOf(options.label);
    this.agreement = new Agreement(this.core, label);
    this.digits = new DigitKeys(this.clock, displayIndexOf(options.label), {
      state: () => this.state,
      set: (patch) => this.set(patch),
      actedOn: (cause) => this.agreement.actedOn(cause),
      pickScreen: (screen, cause) => this.pickScreen(screen, cause),
      pickLayer: (screen, index, cause) => {
        this.coachChanged(() => this.coach.picked("select_layer"));
        void this.putAway.restore(screen, index, cause);
      },
      openPicker: (section, digit, screen, cause) => {
        this.transition({ selectedScreen: screen });
        this.openSectionAppPicker(section, digit, screen, cause);
      },
      assign: (screen, key, target, cause) => this.showFailure(this.assignToSection(screen, key, target, cause)),
      pickWindow: (w, cause) => void this.pickOpenWindowForSelectedSection(w.pid, w.window_index ?? 0, w.title, w.cg_window_id ?? 0, cause),
    });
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
      snapshotPending: false,
      leaving: false,
      listening: false,
      windowLabel: label,
      coachStep: null,
    };
    this.putAway = new PutAway(this.core, this.clock, this.agreement, {
      state: () => this.state,
      set: (patch) => this.set(patch),
      transition: (patch) => this.transition(patch),
      report: (cause) => this.report(cause),
      keysOff: () => this.keysOff(),
      loadSnapshot: (includeOpenWindows) => this.loadSnapshot(includeOpenWindows),
      dropDigits: () => this.digits.clear(),
    });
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
    this.drawnChanged();
    this.unlisteners.push(this.coach.subscribe?.(() => this.transition({})) ?? (() => {}));
    const prefs = this.core.invoke("get_prefs").then(
      (p) => this.coachChanged(() => this.coach.load(p)),
      () => undefined,
    );
    await this.on<Trigger | null>("trigger_overlay", (payload) => this.triggerReceived(payload ?? {}));
    this.acknowledge();
    await this.on(FOCUS_CHANGED, (focused) => {
      if (focused === true) this.acknowledge();
    });
    await this.on("overlay_hide", () => this.putAway.overlayHidden());
    await this.on("workspace_reset", () => this.putAway.workspaceReset());
    await this.on<{ digit?: unknown; press?: unknown } | null>("korvanta_overlay_digit", (p) => {
      this.digits.tapped(p?.digit, this.agreement.inputCause(p?.press));
    });
    await this.on<{ digit?: unknown } | null>("korvanta_overlay_digit_up", (p) => this.digits.up(p?.digit));
    await this.on<{ key?: unknown } | null>("korvanta_app_list_nav", (p) => {
      const key = p?.key;
      if (isListKey(key)) for (const fn of [...this.navHandlers]) fn(key);
    });
    await this.on(UI_SYNC, (p) => this.syncReceived(p));
    await this.on("replay_coach_tips", () => this.coachChanged(() => this.coach.replay()));
    if (!this.stopped) this.set({ listening: true });
    await prefs;
  }

  // Loads the desktop as it is now, so that the hidden window draws the screen picking the first
  // Cmd+Tab opens on before that Cmd+Tab comes, as it keeps it drawn after every opening: the first
  // opening then shows a drawn view, as every later one does. Once the window listens.
  async prepare(): Promise<void> {
    if (this.stopped || this.state.snapshot) return;
    const overtaken = this.agreement.overtakenSince(this.agreement.localCause());
    // An opening begun meanwhile loads the desktop of its own.
    await this.loadMissingSnapshot(() => this.stopped || overtaken() || this.state.mode !== "IDLE" || this.state.activating);
  }

  stop(): void {
    this.stopped = true;
    for (const unlisten of this.unlisteners) unlisten();
    this.unlisteners = [];
    this.stopRefresh();
    this.digits.stop();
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

  // Changes the state and tells the views, and the core once what the window draws has changed.
  private set(patch: Partial<OverlayState>): void {
    const next = { ...this.state, ...patch };
    next.coachStep = this.coach.current(next);
    this.state = next;
    for (const fn of [...this.subscribers]) fn(next);
    this.drawnChanged();
  }

  // What the window draws may have changed: with the state, or with the opening it belongs to.
  private drawnChanged(): void {
    const drawn = this.drawn(this.state);
    if (drawn === this.drawnNow) return;
    this.drawnNow = drawn;
    this.drawnChanges++;
    void this.tellDrawn();
  }

  // What the window draws (see Drawn), as text to compare.
  private drawn(s: OverlayState): string {
    const m = drawnModel(s, this.displayIndex);
    let drawn: Drawn = {};
    if (m) {
      const ready = showsReadyView(m) ? { ready: m.snapshot?.digest ?? "" } : {};
      drawn = s.mode === "IDLE" ? ready : { opening: this.agreement.opening() ?? 0, ...ready };
    }
    return JSON.stringify(drawn);
  }

  // Tells the core what the window draws, once it is drawn: the core keeps a window off the screen
  // while it draws something other than the opening's own view or nothing (a hidden window goes on
  // showing what it drew last). A change made while the frame was on its way waits for its own
  // frame.
  private async tellDrawn(): Promise<void> {
    if (this.drawnTelling) return;
    this.drawnTelling = true;
    try {
      for (;;) {
        const changes = this.drawnChanges;
        if (this.clock.drawn) await this.clock.drawn();
        if (changes !== this.drawnChanges) continue;
        const drawn = this.drawn(this.state);
        if (drawn !== this.drawnTold) {
          this.drawnTold = drawn;
          await quiet(this.core.invoke("report_overlay_drawn", JSON.parse(drawn) as Record<string, unknown>));
        }
        if (changes === this.drawnChanges) return;
      }
    } finally {
      this.drawnTelling = false;
    }
  }

  // A change of mode, snapshot, selection or coach step, and what follows from it: a selection
  // adopted before the window had a snapshot is found in the one that arrives; the overlay takes
  // the mouse while a coach step or the layer cards show; a digit that waits gets its turn, or is
  // dropped when the overlay ended.
  private transition(patch: Partial<OverlayState>): void {
    const prev = this.state;
    const resolve = patch.snapshot && patch.snapshot !== prev.snapshot && !patch.selectedScreen;
    const adopted = resolve ? this.agreement.takeUnresolved() : null;
    this.set(adopted && patch.snapshot ? { ...patch, ...this.selectionIn(patch.snapshot, patch.mode ?? prev.mode, adopted) } : patch);
    const next = this.state;
    if (prev.mode !== next.mode || prev.coachStep?.id !== next.coachStep?.id) this.interactiveRule();
    if (next.mode === "IDLE" && !next.activating) this.digits.overlayEnded();
    if (prev.mode !== next.mode || prev.snapshot !== next.snapshot) this.digits.changed();
    this.putAway.settle();
  }

  private coachChanged(change: () => void): void {
    change();
    this.transition({});
  }

  private report(cause: Cause): Promise<void> {
    return this.agreement.report(this.state, cause);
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

  // Tells the core the overlay no longer takes keys, with the newest input this window has heard
  // (none heard is 0): a word that reaches it after a newer opening began is about an older one and
  // changes nothing.
  private keysOff(): void {
    this.fire("set_overlay_ui_active", { active: false, heard: this.agreement.heard() });
  }

  private isolate(displayIndex: number | null, interactive: boolean): void {
    this.fire("isolate_overlay_screen", { displayIndex, interactive });
  }

  // The overlay takes the mouse while a tip or the layer cards show; a window being put away asks
  // for nothing more to be shown.
  private interactiveRule(): void {
    const s = this.state;
    if ((!s.coachStep && s.mode !== "SELECT_LAYER") || s.leaving) return;
    if (s.selectedScreen) this.isolate(s.selectedScreen.display_index, true);
    else this.fire("show_overlay_interactive");
  }

  // ---- trigger hand-shake and activation ----

  private triggerReceived(trigger: Trigger): void {
    const received = typeof trigger === "object" && trigger !== null ? trigger : {};
    const fresh = this.agreement.isFresh(received, this.state.mode, this.state.activating);
    this.fire("consume_overlay_trigger");
    if (fresh) void this.activate(received, this.agreement.inputCause(received.delivery));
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

  // Opens the overlay in this window with `trigger`. A newer trigger that comes while an activation
  // runs overtakes it: the older one takes no further step (a pick's restore under it leaves the
  // new opening alone), a digit that waited for it goes, and the window draws, and tells the core it
  // draws, the newer opening.
  async activate(trigger: Trigger, cause: Cause = this.agreement.localCause()): Promise<void> {
    // Another window opened with this trigger and the user has moved on there since: this window
    // follows that, and only needs a snapshot to draw it.
    if (this.agreement.movedOnFrom(cause)) {
      this.agreement.opened(trigger);
      this.set({});
      if (!this.state.snapshot) void this.catchUp();
      return;
    }
    if (this.state.activating) this.digits.clear();
    const run = this.agreement.begin(trigger, cause);
    this.set({ activating: true });
    try {
      await this.runActivation(trigger, cause, run);
    } finally {
      // overlay_hide may have ended this run's mark already and a newer run set its own.
      if (this.agreement.isCurrent(run)) {
        // Put away (restored or passed through), the window keeps what it knows of its snapshot.
        this.set(this.state.mode === "IDLE" ? { activating: false } : { activating: false, snapshotPending: false });
        if (this.state.mode === "IDLE") this.digits.overlayEnded();
      }
    }
  }

  // Loads the snapshot a window that follows the others has not had yet.
  private catchUp(): Promise<void> {
    return this.loadMissingSnapshot(this.agreement.dismissedSinceNow());
  }

  // Loads the snapshot this window has not had yet and takes it, unless it has one by then or
  // `stale()` says the load no longer matters. A failed load is left to the next activation.
  private async loadMissingSnapshot(stale: () => boolean): Promise<void> {
    try {
      const snapshot = await this.loadSnapshot(false);
      if (!stale() && !this.state.snapshot) this.transition({ snapshot, layoutSetupDone: layoutSetupDoneOf(snapshot) });
    } catch {
      // The next activation loads it.
    }
  }

  private async runActivation(trigger: Trigger, cause: Cause, run: number): Promise<void> {
    const intent = intentOf(trigger.mode);
    this.coach.activationStarted();
    const previous = this.state.snapshot;
    const optimistic = optimisticMode(intent, this.state.layoutSetupDone, previous ? previous.workspace.screens.length : 2);
    // What this window holds may be drawn at once only when the trigger names the same desktop.
    const current = previous !== null && previous.digest !== undefined && previous.digest === trigger.snapshot_digest;
    this.transition({ intent, selectedSection: null, snapshotPending: !current });
    this.fire("set_overlay_ui_active", { active: true });
    if (intent === "assign") {
      this.transition({ assignTarget: assignTargetFrom(trigger), selectedScreen: null, mode: "ASSIGN_SCREEN", error: null });
    } else {
      this.transition({ assignTarget: null, selectedScreen: null, mode: optimistic });
    }
    // Dismissed, or moved on meanwhile by another window's sync or a key in this one: the mode that
    // stands now is newer than anything this activation decides from what it knew before.
    const dismissed = this.agreement.dismissedSinceNow();
    const overtaken = this.agreement.overtakenSince(cause);
    // The window shows at the first report. When it kept another desktop's cards drawn while
    // hidden, they must be off it by then: the report waits for the frame that takes them away.
    if (!current && previous !== null && this.clock.drawn) {
      await this.clock.drawn();
      if (!this.agreement.isCurrent(run)) return;
    }
    void this.report(cause);

    try {
      const snapshot = await this.loadSnapshot(false);
      // A newer activation loads its own.
      if (dismissed() || !this.agreement.isCurrent(run)) return;
      // Kept even when overtaken: it is what this window draws the others' mode with.
      const layoutSetupDone = layoutSetupDoneOf(snapshot);
      this.transition({ snapshot, layoutSetupDone, snapshotPending: false });
      if (overtaken()) return;
      const screens = snapshot.workspace.screens;
      const decision = decideActivation(intent, layoutSetupDone, screens);

      if (decision.passthrough) {
        await this.putAway.passThrough(cause);
        return;
      }

      let error = snapshot.accessibility_trusted ? null : GRANT_ACCESSIBILITY;
      if (intent === "assign") {
        const target = assignTargetFrom(trigger);
        await this.show(false);
        if (overtaken()) return;
        this.transition({ assignTarget: target, selectedScreen: null, mode: "ASSIGN_SCREEN", error });
        await this.report(cause);
        return;
      }

      await this.show(decision.mode === "EDIT_LAYOUT");
      if (overtaken()) return;
      const named = decision.screen ? screenById(snapshot, decision.screen.id) : null;
      if (named && decision.mode !== "SELECT_SCREEN") {
        if (ISOLATING.includes(decision.mode)) this.isolate(named.display_index, decision.mode === "EDIT_LAYOUT");
        if (decision.mode === "RESTORE_LAYER") {
          await this.putAway.restore(named, named.active_layer, cause);
          return;
        }
        if (decision.mode === "SELECT_LAYER") {
          try {
            const fresh = await this.switchAndReload(named);
            if (overtaken()) return;
            this.transition({ snapshot: fresh, selectedScreen: screenById(fresh, named.id) ?? named, selectedSection: null, assignTarget: null, mode: "SELECT_LAYER", error });
            await this.report(cause);
            return;
          } catch (failure) {
            if (overtaken()) return;
            error = errorText(failure);
          }
        }
        this.transition({ selectedScreen: named, selectedSection: null, assignTarget: null, mode: decision.mode, error });
        await this.report(cause);
        return;
      }
      const mode: Mode = decision.mode === "RESTORE_LAYER" ? "SELECT_SCREEN" : decision.mode;
      this.transition({ assignTarget: null, selectedScreen: null, selectedSection: null, mode, error });
      await this.report(cause);
    } catch (failure) {
      if (overtaken()) return;
      this.transition({ error: errorText(failure), mode: intent === "assign" ? "ASSIGN_SCREEN" : "SELECT_SCREEN" });
    }
  }

  // The activation's show of the overlay: taking the mouse for the editor, or for a tip that shows
  // already (the interactive rule asked for that when it came, and a click-through show now would
  // leave the tip's button out of reach).
  private show(editor: boolean): Promise<unknown> {
    return this.core.invoke(editor || this.state.coachStep !== null ? "show_overlay_interactive" : "show_overlay");
  }

  // Makes the screen's active layer current without raising, then reloads the snapshot.
  private async switchAndReload(screen: Screen): Promise<Snapshot> {
    await this.core.invoke("ws_switch_layer", { screenId: screen.id, layerIndex: screen.active_layer, raise: false });
    return this.loadSnapshot(false);
  }

  // The layer cards' Edit Layout button. Nothing is left to choose once the overlay is being put
  // away: neither when it is pressed nor when its calls come back.
  async enterEditLayout(cause: Cause = this.agreement.localCause()): Promise<void> {
    const s = this.state;
    if (s.mode !== "SELECT_LAYER" || !s.selectedScreen || s.leaving) return;
    const screen = s.selectedScreen;
    this.digits.letGo();
    this.lastPicked = null;
    this.transition({ intent: "edit_layout", selectedSection: null, assignTarget: null });
    const overtaken = this.agreement.overtakenSince(cause);
    await quiet(this.core.invoke("show_overlay_interactive"));
    await quiet(this.core.invoke("isolate_overlay_screen", { displayIndex: screen.display_index, interactive: true }));
    if (overtaken() || this.state.leaving) return;
    this.transition({ mode: "EDIT_LAYOUT", error: null });
    await this.report(cause);
  }

  // ---- other windows ----

  // Another window's change: this window takes it over as it stands, without reporting it.
  private syncReceived(payload: unknown): void {
    const snapshot = this.state.snapshot;
    const adopted = this.agreement.adopt(payload, snapshot !== null);
    if (!adopted) return;
    this.digits.dropActedOn();
    const { mode } = adopted;
    const patch: Partial<OverlayState> = { mode, error: adopted.error, assignTarget: adopted.assignTarget };
    if (adopted.intent !== null) patch.intent = adopted.intent;
    if (adopted.layoutSetupDone !== null) patch.layoutSetupDone = adopted.layoutSetupDone;
    const entersPicker = mode === "SELECT_APP" && this.state.mode !== "SELECT_APP";
    // The sender has put the overlay away (it reports that once the windows are hidden).
    const putAway = mode === "IDLE" && this.state.mode !== "IDLE";
    if (!snapshot) {
      if (mode !== "SELECT_APP") this.digits.letGo();
      this.transition(patch);
    } else {
      this.transition({ ...patch, ...this.selectionIn(snapshot, mode, adopted.selection) });
    }
    if (entersPicker) this.startRefresh();
    if (putAway) void this.putAway.refreshHeld();
  }

  // The screen and section another window's sync names, as this window's snapshot has them; the
  // held digit is that section's key when that window opened its picker.
  private selectionIn(snapshot: Snapshot, mode: Mode, selection: Selection): Pick<OverlayState, "selectedScreen" | "selectedSection"> {
    const screen = typeof selection.screenId === "string" ? screenById(snapshot, selection.screenId) : null;
    const section = screen && typeof selection.sectionId === "string" ? sectionById(screen, selection.sectionId) : null;
    this.digits.follow(mode, section);
    return { selectedScreen: screen, selectedSection: section };
  }

  // ---- keys ----

  // Escape and the digit keys pressed in this window (listened to in the capture phase).
  keyDown(event: KeyInput): void {
    if (event.key === "Escape") {
      if (this.state.mode === "IDLE") return;
      event.preventDefault();
      if (!this.state.leaving) this.escape();
      return;
    }
    if (!/^[1-9]$/.test(event.key)) return;
    event.preventDefault();
    this.digits.typed(Number(event.key), this.agreement.localCause());
  }

  // A digit key released in this window releases the held digit as the tap's key-up does.
  keyUp(event: KeyInput): void {
    if (/^[1-9]$/.test(event.key)) this.digits.up(Number(event.key));
  }

  // A digit entered as if from the tap (`cause` numbered by the core) or typed in this window.
  enterDigit(digit: unknown, cause: Cause = this.agreement.localCause()): void {
    this.digits.enter(digit, cause);
  }

  // One rung back. A tip shown takes no press of its own: it goes, answered, with the view it was
  // shown over (every rung changes the view at once, and the step is asked again with it).
  private escape(): void {
    const s = this.state;
    if (s.coachStep) this.coach.dismiss(s.coachStep, s);
    const cause = this.agreement.localCause();
    switch (s.mode) {
      case "SELECT_APP":
        this.digits.letGo();
        this.transition({ selectedSection: null, mode: "EDIT_LAYOUT", error: null });
        void this.report(cause);
        return;
      case "SELECT_LAYER":
      case "ASSIGN_SECTION":
        this.transition({ selectedScreen: null, mode: s.mode === "SELECT_LAYER" ? "SELECT_SCREEN" : "ASSIGN_SCREEN", error: null });
        this.isolate(null, false);
        void this.report(cause);
        return;
      default:
        void this.putAway.dismiss(cause);
    }
  }

  private showFailure(work: Promise<unknown>): void {
    work.catch((failure) => this.set({ error: errorText(failure) }));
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
    await this.putAway.dismiss(cause);
  }

  // A screen picked by digit in screen picking: its mode under the current intent. Nothing to
  // choose on it (a trivial screen under "focus"), or no window to place on it (an assign trigger
  // that named none), puts the overlay away.
  private pickScreen(screen: Screen, cause: Cause): void {
    const s = this.state;
    const layoutSetupDone = screen.layout_setup_done ?? s.layoutSetupDone;
    const mode = modeForScreen(s.intent, layoutSetupDone, screen);
    if ((s.intent === "focus" && isTrivial(screen)) || (mode === "ASSIGN_SECTION" && !s.assignTarget)) {
      void this.putAway.dismiss(cause);
      return;
    }
    if (s.mode === "SELECT_SCREEN") this.coachChanged(() => this.coach.picked("select_screen"));
    this.transition({ layoutSetupDone, selectedScreen: screen, selectedSection: null });
    if (mode === "EDIT_LAYOUT") {
      this.fire("show_overlay_interactive");
      this.isolate(screen.display_index, true);
      this.transition({ mode: "EDIT_LAYOUT" });
      void this.report(cause);
      return;
    }
    this.isolate(screen.display_index, false);
    if (mode === "RESTORE_LAYER") {
      void this.putAway.restore(screen, screen.active_layer, cause);
    } else if (mode === "SELECT_LAYER") {
      const overtaken = this.agreement.overtakenSince(cause);
      this.showFailure(
        this.switchAndReload(screen).then((fresh) => {
          if (overtaken()) return;
          this.transition({ snapshot: fresh, selectedScreen: screenById(fresh, screen.id) ?? screen, mode: "SELECT_LAYER" });
          return this.report(cause);
        }),
      );
    } else {
      this.transition({ mode: "ASSIGN_SECTION" });
      void this.report(cause);
    }
  }

  // ---- window picker ----

  openSectionAppPicker(section: Section, heldDigit: number | null, screen?: Screen | null, cause: Cause = this.agreement.localCause()): void {
    const s = this.state;
    const given = screen ?? s.selectedScreen;
    const use = (given ? screenById(s.snapshot, given.id) : null) ?? given;
    if (!use || (s.mode !== "EDIT_LAYOUT" && s.mode !== "SELECT_APP") || s.leaving) return;
    const picked = findSection(use, section) ?? section;
    this.coachChanged(() => this.coach.sectionInteracted());
    this.digits.flash(picked.shortcut_key);
    this.lastPicked = { id: picked.id, shortcut_key: picked.shortcut_key };
    this.digits.pickerOpened(heldDigit);
    const entersPicker = s.mode !== "SELECT_APP";
    this.transition({ selectedScreen: use, selectedSection: picked, mode: "SELECT_APP" });
    if (entersPicker) this.startRefresh();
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
      this.transition({ snapshot, selectedScreen: live, selectedSection: refindSection(live, s.selectedSection) ?? s.selectedSection });
      return snapshot;
    }
    const patch: Partial<OverlayState> = {
      snapshot,
      selectedSection: refindSection(live, s.selectedSection),
      layoutSetupDone: screenSetupDone(live, snapshot),
    };
    if (live) patch.selectedScreen = live;
    this.transition(patch);
    return snapshot;
  }

  // The picker's refresh: at once, then every REFRESH_MS while the mode stays SELECT_APP.
  private startRefresh(): void {
    this.stopRefresh();
    const tick = () => {
      this.refreshTimer = null;
      if (this.state.mode !== "SELECT_APP") return;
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
    cause: Cause = this.agreement.localCause(),
  ): Promise<void> {
    if (this.state.mode !== "SELECT_APP" || this.state.leaving) return;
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
      this.transition({ snapshot: fresh });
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

    this.digits.letGo();
    const overtaken = this.agreement.overtakenSince(cause);
    this.transition({ selectedSection: null, selectedScreen: live, mode: "EDIT_LAYOUT", assignTarget: null, error: null });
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
      await this.putAway.dismiss(cause);
      return;
    }
    this.transition({ selectedSection: null, selectedScreen: screen, mode: "EDIT_LAYOUT" });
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
