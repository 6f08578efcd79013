// A fake core for the mode machine's unit tests: records every command, answers through a
// function, and carries events between any number of controllers on one bus.
import type { Unlisten } from "../src/bridge";
import type { Core } from "../src/overlay/controller";

export type Answer = (cmd: string, args: Record<string, unknown>) => unknown;

export class Bus {
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>();

  listen(event: string, fn: (payload: unknown) => void): Unlisten {
    const set = this.handlers.get(event) ?? new Set();
    set.add(fn);
    this.handlers.set(event, set);
    return () => set.delete(fn);
  }

  fire(event: string, payload: unknown = null): void {
    for (const fn of [...(this.handlers.get(event) ?? [])]) fn(payload);
  }
}

export interface FakeCore extends Core {
  calls: [string, Record<string, unknown>][];
  // The command names called so far, leaving out the hand-shake noise unless asked.
  names(all?: boolean): string[];
  clear(): void;
}

const NOISE = ["ack_overlay_listeners_ready", "take_pending_overlay_trigger", "get_prefs", "consume_overlay_trigger", "report_overlay_drawn"];

export function fakeCore(bus: Bus, answer: Answer = () => null): FakeCore {
  const calls: [string, Record<string, unknown>][] = [];
  const core: FakeCore = {
    calls,
    names: (all = false) => calls.map(([c]) => c).filter((c) => all || !NOISE.includes(c)),
    clear: () => calls.splice(0),
    async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      calls.push([cmd, args]);
      return (await answer(cmd, args)) as T;
    },
    async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
      return bus.listen(event, (p) => handler(p as T));
    },
    async emit(event: string, payload: unknown = null): Promise<void> {
      calls.push(["shell:emit", { event, payload }]);
      bus.fire(event, payload);
    },
  };
  return core;
}
