// Putting the overlay away in one overlay window: from this window (a layer's restore, a
// passthrough, a dismissal) or from outside (overlay_hide, workspace_reset), and bringing the
// snapshot the hidden window keeps up to date once the overlay is away.
//
// This module alone marks the window `leaving`. A put-away of this window marks it as it begins:
// from then on the window goes on drawing what it shows and takes no key or click, until the
// overlay is hidden and the window goes idle in the same change that ends the mark. A put-away can
// be overtaken meanwhile (the overlay opened again or dismissed from outside, a newer change made
// or adopted): it then takes no further step and ends its own mark, at once when the mode machine
// tells it of a change (`settle`), at the latest when its own wait is over. So the mark always ends.
import { errorText, quiet } from "../bridge";
import { isFullyAssigned } from "../editor/model";
import type { Agreement, Reporter } from "./agreement";
import type { Clock } from "./clock";
import type { Cause } from "./order";
import { screenById, screenSetupDone } from "./rules";
import type { Mode, OverlayState, Screen, Snapshot } from "./types";

export const RESTORE_PAUSE_MS = 380;

// The overlay not in use: nothing selected, nothing to place.
const IDLE: Partial<OverlayState> = { mode: "IDLE", selectedScreen: null, selectedSection: null, assignTarget: null };

// The layout editor, with or without a section's window picker open.
const inEditor = (mode: Mode): boolean => mode === "EDIT_LAYOUT" || mode === "SELECT_APP";

// What putting away needs of the mode machine.
export interface PutAwayHost {
  state(): OverlayState;
  set(patch: Partial<OverlayState>): void;
  transition(patch: Partial<OverlayState>): void;
  report(cause: Cause): Promise<void>;
  // Tells the core the overlay no longer takes keys.
  keysOff(): void;
  loadSnapshot(includeOpenWindows: boolean): Promise<Snapshot>;
  // No digit waits or is held any more.
  dropDigits(): void;
}

// One put-away of this window: whether it was overtaken since it began, and the core's number of
// the opening it puts away (null when that trigger carried none).
interface Leaving {
  overtaken: () => boolean;
  opening: number | null;
}

export class PutAway {
  // The put-away whose mark the window carries, if any.
  private leaving: Leaving | null = null;

  constructor(
    private readonly core: Pick<Reporter, "invoke">,
    private readonly clock: Clock,
    private readonly agreement: Agreement,
    private readonly host: PutAwayHost,
  ) {}

  // ---- from this window ----

  // Re-tiles the layer while the overlay still shows the pick, hides the overlay, then raises the
  // windows. The snapshot held shows the layer before the switch: the hidden window draws nothing
  // from it until the fresh one, taken once the layer's windows are raised, is in.
  async restore(screen: Screen, layerIndex: number, cause: Cause): Promise<void> {
    const run = this.begin(cause);
    let switched = false;
    try {
      await this.core.invoke("ws_switch_layer", { screenId: screen.id, layerIndex, raise: false });
      switched = true;
      await this.sleep(RESTORE_PAUSE_MS);
    } catch (failure) {
      this.host.set({ error: errorText(failure) });
    }
    // Opened again meanwhile, the keys are the new opening's.
    if (!run.overtaken()) this.host.keysOff();
    await this.hideHere(run, cause, { snapshotPending: switched });
    try {
      await this.core.invoke("ws_raise_layer_windows", { screenId: screen.id, layerIndex });
    } catch (failure) {
      this.host.set({ error: errorText(failure) });
    }
    void this.refreshHeld();
  }

  // An activation with nothing to choose: its optimistic mode went out, IDLE follows so that the
  // other windows do not stay in it.
  async passThrough(cause: Cause): Promise<void> {
    const run = this.begin(cause);
    this.host.keysOff();
    await this.hideHere(run, cause, {});
  }

  // Leaves the overlay; the editor left with its screen fully assigned marks the layout set up.
  async dismiss(cause: Cause): Promise<void> {
    const run = this.begin(cause);
    const selectedId = this.host.state().selectedScreen?.id ?? null;
    let fresh: Screen | null = null;
    try {
      const snapshot = await this.host.loadSnapshot(true);
      fresh = selectedId === null ? null : screenById(snapshot, selectedId);
      this.host.transition({ layoutSetupDone: screenSetupDone(fresh, snapshot) });
    } catch {
      // Dismissing goes on with what the window knows.
    }
    const s = this.host.state();
    if (await this.markSetUpOnLeaving(s.mode, s.selectedScreen, fresh)) {
      const selected = this.host.state().selectedScreen;
      this.host.transition({ selectedScreen: selected ? { ...selected, layout_setup_done: true } : null });
    }
    await this.hideHere(run, cause, { error: null });
    void this.refreshHeld();
  }

  // ---- from outside ----

  // The core has hidden the overlay (its windows are away already); the editor left complete is
  // marked set up in the background.
  overlayHidden(): void {
    const { mode, selectedScreen: selected } = this.host.state();
    this.fromOutside({});
    void this.refreshHeld((snapshot) => this.markSetUpOnLeaving(mode, selected, selected ? screenById(snapshot, selected.id) : null));
  }

  workspaceReset(): void {
    this.fromOutside({ layoutSetupDone: false, snapshot: null });
  }

  // A change of the mode machine's state: a put-away overtaken by it ends its mark now.
  settle(): void {
    const run = this.leaving;
    if (run === null || !run.overtaken()) return;
    this.leaving = null;
    this.host.set({ leaving: false });
  }

  // Brings the snapshot held up to date once the overlay is away, so that what the hidden window
  // keeps drawn for the next opening shows the desktop as it is. `markLeft`, given the desktop as it
  // is, may change it (marking a layout left complete as set up): then it is taken again. A snapshot
  // taken meanwhile (an opening's own) stands.
  async refreshHeld(markLeft?: (snapshot: Snapshot) => Promise<boolean>): Promise<void> {
    const held = this.host.state().snapshot;
    const stands = () => {
      const s = this.host.state();
      return s.mode === "IDLE" && !s.activating && s.snapshot === held;
    };
    try {
      let snapshot = await this.host.loadSnapshot(false);
      if (markLeft && (await markLeft(snapshot))) snapshot = await this.host.loadSnapshot(false);
      if (stands()) this.host.transition({ snapshot, snapshotPending: false });
    } catch {
      // The next opening loads its own.
    }
  }

  // ---- steps ----

  private begin(cause: Cause): Leaving {
    const run: Leaving = { overtaken: this.agreement.overtakenSince(cause), opening: this.agreement.opening() };
    this.leaving = run;
    this.host.transition({ leaving: true });
    return run;
  }

  // Ends `run`, with `patch`; the mark goes with it unless a newer put-away carries it now.
  private end(run: Leaving, patch: Partial<OverlayState> = {}): void {
    if (this.leaving !== run) {
      if (Object.keys(patch).length > 0) this.host.transition(patch);
      return;
    }
    this.leaving = null;
    this.host.transition({ ...patch, leaving: false });
  }

  // Puts the overlay away from this window: it goes on showing what it shows until the overlay is
  // hidden, and only then goes idle (with `patch`) and reports it, so that neither this window nor
  // the others, which follow its report, draw what they keep for the next opening while they are
  // still on the screen. The hide names the opening it puts away: the core leaves a newer one
  // alone. Nothing of it happens once the put-away was overtaken (its hide would hide a new
  // opening).
  private async hideHere(run: Leaving, cause: Cause, patch: Partial<OverlayState>): Promise<void> {
    if (run.overtaken()) return this.end(run);
    await quiet(this.core.invoke("hide_overlay", run.opening === null ? {} : { opening: run.opening }));
    if (run.overtaken()) return this.end(run);
    this.end(run, { ...IDLE, ...patch });
    await this.host.report(cause);
  }

  // The overlay was put away from outside: every step begun before is stale (a put-away running
  // ends its mark as the window goes idle), no digit waits or is held, the core is told the overlay
  // is no longer in use, and the window is idle with no activation running.
  private fromOutside(patch: Partial<OverlayState>): void {
    this.agreement.dismissed();
    this.host.dropDigits();
    this.host.keysOff();
    this.host.transition({ ...IDLE, activating: false, snapshotPending: false, error: null, ...patch });
  }

  // Leaving the editor (`mode`) with its screen fully assigned, as the core has it now (`fresh`)
  // or as this window had it (`selected`), marks the layout as set up. True when it was marked; a
  // failure is ignored: the next time the layout is left complete tries again.
  private async markSetUpOnLeaving(mode: Mode, selected: Screen | null, fresh: Screen | null): Promise<boolean> {
    if (!inEditor(mode)) return false;
    if (!(fresh !== null && isFullyAssigned(fresh)) && !(selected !== null && isFullyAssigned(selected))) return false;
    try {
      await this.core.invoke("mark_layout_setup_done", { screenId: selected?.id ?? null });
    } catch {
      return false;
    }
    this.host.transition({ layoutSetupDone: true });
    return true;
  }

  private sleep(ms: number): Promise<void> {
    return new Promise((resolve) => this.clock.setTimeout(resolve, ms));
  }
}
