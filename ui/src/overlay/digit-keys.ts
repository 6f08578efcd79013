// What a digit key does in one overlay window. It holds the digit that waits (for a snapshot, or
// in IDLE for the activation that runs), the flash of the pressed digit, the held digit that
// opened a window picker, and the time of the last tap digit (a key press soon after it is its
// echo). A digit that is not waiting is applied at once: each mode's handling picks a screen, a
// layer, a section or a window, which the mode machine then acts on (DigitActions). A digit comes
// from the event tap (numbered by the core) or is typed in this window; one that another window
// has acted on already is not applied again.
import type { Clock } from "./clock";
import { type HeldDigit, holding, isHeld, NOTHING_HELD, released } from "./held-digit";
import type { Cause } from "./order";
import { sortOpenWindows } from "./rows";
import { isDigit, screenById, screenForDigit, sectionByKey } from "./rules";
import type { AssignTarget, Mode, OpenWindow, OverlayState, Screen, Section } from "./types";

export const FLASH_MS = 320;
export const TAP_SHADOW_MS = 2000;

// Modes in which a digit is applied (or waits for the snapshot).
const DIGIT_MODES: readonly Mode[] = ["SELECT_SCREEN", "ASSIGN_SCREEN", "EDIT_LAYOUT", "SELECT_APP", "SELECT_LAYER", "ASSIGN_SECTION"];

// The window holds a snapshot of the desktop as it is: a digit acts on what it shows.
const current = (s: OverlayState): boolean => s.snapshot !== null && !s.snapshotPending;

// What the mode machine does with a digit's choice, and what the digits read of it.
export interface DigitActions {
  state(): OverlayState;
  set(patch: Partial<OverlayState>): void;
  actedOn(cause: Cause): boolean;
  pickScreen(screen: Screen, cause: Cause): void;
  pickLayer(screen: Screen, index: number, cause: Cause): void;
  openPicker(section: Section, digit: number, screen: Screen, cause: Cause): void;
  assign(screen: Screen, key: number, target: AssignTarget, cause: Cause): void;
  pickWindow(window: OpenWindow, cause: Cause): void;
}

export class DigitKeys {
  // A digit waiting for a snapshot or a mode that can take it, with the input that brought it.
  private queued: { digit: number; cause: Cause } | null = null;
  private lastTapAt: number | null = null;
  private held: HeldDigit = NOTHING_HELD;
  private flashTimer: unknown = null;
  private drainPending = false;

  constructor(
    private readonly clock: Clock,
    private readonly displayIndex: number,
    private readonly actions: DigitActions,
  ) {}

  // A digit from the event tap.
  tapped(digit: unknown, cause: Cause): void {
    this.lastTapAt = this.clock.now();
    this.enter(digit, cause);
  }

  // A digit key pressed in this window. The event tap sends the same key as an event; a key press
  // soon after a tap digit is its echo.
  typed(digit: number, cause: Cause): void {
    if (this.lastTapAt !== null && this.clock.now() - this.lastTapAt <= TAP_SHADOW_MS) return;
    this.enter(digit, cause);
  }

  // A digit key went up (from the tap or in this window): the held digit is let go after a grace.
  up(digit: unknown): void {
    if (isDigit(digit)) this.held = released(this.held, digit, this.clock.now());
  }

  // It waits only for a snapshot that shows the desktop (none yet, or the opening's own still on its
  // way because the one held shows another), or in IDLE for the activation that runs; otherwise it
  // acts at once, also while an activation runs, whose older decision then yields to it.
  enter(digit: unknown, cause: Cause): void {
    if (!isDigit(digit) || this.onOtherDisplay() || this.actions.actedOn(cause)) return;
    const s = this.actions.state();
    // The overlay is being put away: nothing is left to choose.
    if (s.leaving) return;
    if (s.mode === "IDLE") {
      if (s.activating) this.queue(digit, cause);
      return;
    }
    if (!current(s)) {
      this.queue(digit, cause);
      return;
    }
    if (!this.apply(digit, cause)) this.queued = { digit, cause };
  }

  // A window picker opened with `digit` (null for a click): that digit is held, nothing waits.
  pickerOpened(digit: number | null): void {
    this.queued = null;
    this.held = holding(digit);
  }

  // The picker's held digit no longer matters (it was left, or a window was picked).
  letGo(): void {
    this.held = NOTHING_HELD;
  }

  // Another window's picker, as this window adopted it: holds the key of its section.
  follow(mode: Mode, section: Section | null): void {
    this.held = mode === "SELECT_APP" && section ? holding(section.shortcut_key) : NOTHING_HELD;
  }

  // The overlay was put away from outside (overlay_hide, workspace_reset): nothing waits or is held.
  clear(): void {
    this.queued = null;
    this.held = NOTHING_HELD;
  }

  // The waiting digit was acted on by another window, or is older than what it did.
  dropActedOn(): void {
    if (this.queued && this.actions.actedOn(this.queued.cause)) this.queued = null;
  }

  // The overlay ended in IDLE with no activation running: a digit still waiting belonged to it,
  // and must not act in a later one.
  overlayEnded(): void {
    this.queued = null;
  }

  // The mode or the snapshot changed: the waiting digit gets its turn once the change is done.
  changed(): void {
    if (this.queued === null || this.drainPending) return;
    this.drainPending = true;
    queueMicrotask(() => {
      this.drainPending = false;
      const s = this.actions.state();
      const queued = this.queued;
      if (queued === null || !current(s) || s.leaving || !DIGIT_MODES.includes(s.mode)) return;
      this.queued = null;
      if (this.onOtherDisplay() || this.actions.actedOn(queued.cause)) return;
      if (!this.apply(queued.digit, queued.cause)) this.queued = queued;
    });
  }

  // Shows `digit` as pressed for FLASH_MS after its last flash.
  flash(digit: number): void {
    if (this.flashTimer !== null) this.clock.clearTimeout(this.flashTimer);
    this.actions.set({ pressedDigit: digit, digitFlashId: this.actions.state().digitFlashId + 1 });
    this.flashTimer = this.clock.setTimeout(() => {
      this.flashTimer = null;
      this.actions.set({ pressedDigit: null });
    }, FLASH_MS);
  }

  stop(): void {
    if (this.flashTimer !== null) this.clock.clearTimeout(this.flashTimer);
    this.flashTimer = null;
  }

  private queue(digit: number, cause: Cause): void {
    this.flash(digit);
    this.queued = { digit, cause };
  }

  // Only the selected display's window acts on a digit.
  private onOtherDisplay(): boolean {
    const selected = this.actions.state().selectedScreen;
    return selected !== null && selected.display_index !== this.displayIndex;
  }

  // Applies a digit in the current mode; false when the mode has no use for it.
  private apply(d: number, cause: Cause): boolean {
    const s = this.actions.state();
    if (s.mode === "SELECT_APP" && isHeld(this.held, d, this.clock.now())) return true;
    this.flash(d);
    switch (s.mode) {
      case "SELECT_SCREEN":
      case "ASSIGN_SCREEN": {
        const screen = screenForDigit(s.snapshot?.workspace.screens ?? [], d);
        if (screen) this.actions.pickScreen(screen, cause);
        return true;
      }
      case "SELECT_LAYER": {
        if (!s.selectedScreen) return false;
        const fresh = screenById(s.snapshot, s.selectedScreen.id) ?? s.selectedScreen;
        if (d - 1 < fresh.layers.length) this.actions.pickLayer(fresh, d - 1, cause);
        return true;
      }
      case "EDIT_LAYOUT": {
        if (!s.selectedScreen) return false;
        const fresh = screenById(s.snapshot, s.selectedScreen.id) ?? s.selectedScreen;
        const section = sectionByKey(fresh, d);
        if (section) this.actions.openPicker(section, d, fresh, cause);
        return true;
      }
      case "ASSIGN_SECTION": {
        const screen = s.selectedScreen;
        const target = s.assignTarget;
        if (!screen || !target) return false;
        if (sectionByKey(screen, d)) this.actions.assign(screen, d, target, cause);
        return true;
      }
      case "SELECT_APP": {
        if (!s.selectedScreen || !s.selectedSection || !s.snapshot) return false;
        this.held = NOTHING_HELD;
        const choice = sortOpenWindows(s.snapshot.open_windows)[d - 1];
        if (choice) this.actions.pickWindow(choice, cause);
        return true;
      }
      default:
        return false;
    }
  }
}
