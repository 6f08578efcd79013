// Two overlay windows as the program runs them: each page has its own event bus (its own web
// process), the core's events reach every bus, and one window's korvanta_ui_sync reaches the
// other only when the test passes it on. Any command's n-th answer in a window can be held back
// until the test releases it, so a test orders the windows' steps the way a slow run did.
import { UI_SYNC } from "../src/overlay/agreement";
import { OverlayController } from "../src/overlay/controller";
import type { Snapshot } from "../src/overlay/types";
import { Bus, type FakeCore, fakeCore } from "./fake-core";

interface Held {
  cmd: string;
  nth: number;
  release?: () => void;
}

export class Window {
  readonly bus = new Bus();
  readonly core: FakeCore;
  readonly c: OverlayController;
  // The syncs this window sent that have not reached the other windows yet.
  readonly outbox: unknown[] = [];
  // Every mode this window was in, in order.
  readonly modes: string[] = [];
  private readonly held: Held[] = [];
  private readonly counts = new Map<string, number>();

  constructor(readonly label: string, world: { snapshot: Snapshot }) {
    const answer = (cmd: string) => (cmd === "get_workspace_snapshot" ? structuredClone(world.snapshot) : null);
    const core = fakeCore(this.bus, (cmd) => {
      const nth = (this.counts.get(cmd) ?? 0) + 1;
      this.counts.set(cmd, nth);
      const hold = this.held.find((h) => h.cmd === cmd && h.nth === nth);
      if (!hold) return answer(cmd);
      return new Promise((resolve) => (hold.release = () => resolve(answer(cmd))));
    });
    // The sync goes to this window's own bus at once (it ignores its own) and waits to go further.
    const emit = core.emit.bind(core);
    core.emit = async (event, payload) => {
      if (event === UI_SYNC) this.outbox.push(payload);
      await emit(event, payload);
    };
    this.core = core;
    this.c = new OverlayController({ core, label });
    this.c.subscribe((s) => {
      if (this.modes.at(-1) !== s.mode) this.modes.push(s.mode);
    });
  }

  // Holds back the answer to the n-th call of `cmd` from now on (counted from the window's start).
  hold(cmd: string, nth: number): void {
    this.held.push({ cmd, nth: (this.counts.get(cmd) ?? 0) + nth });
  }

  release(cmd: string): void {
    const hold = this.held.find((h) => h.cmd === cmd && h.release);
    if (!hold?.release) throw new Error(`${this.label}: no answer to ${cmd} is held`);
    this.held.splice(this.held.indexOf(hold), 1);
    hold.release();
  }

  reported(): unknown[] {
    return this.core.calls.filter(([c]) => c === "report_overlay_mode").map(([, a]) => a.mode);
  }
}

export class Desk {
  readonly world: { snapshot: Snapshot };
  readonly windows: Window[];

  constructor(snapshot: Snapshot, labels = ["overlay-0", "overlay-1"]) {
    this.world = { snapshot };
    this.windows = labels.map((label) => new Window(label, this.world));
  }

  async start(): Promise<void> {
    await Promise.all(this.windows.map((w) => w.c.start()));
  }

  // A core event, sent to every window in turn.
  fire(event: string, payload: unknown = null): void {
    for (const w of this.windows) w.bus.fire(event, payload);
  }

  // Passes the syncs `from` has sent so far on to every other window.
  deliver(from: Window): void {
    for (const payload of from.outbox.splice(0)) {
      for (const w of this.windows) if (w !== from) w.bus.fire(UI_SYNC, payload);
    }
  }

  deliverAll(): void {
    for (const w of this.windows) this.deliver(w);
  }
}
