// A recording stand-in for the program behind the bridge: every command is recorded and answered
// by `answer`, which may throw or reject to fail the call; `fire` delivers an event to listeners.

import { setTransport, type Transport } from "../src/bridge";

export type Call = [string, Record<string, unknown>];

export interface FakeTransport extends Transport {
  calls: Call[];
  fire(event: string, payload: unknown): void;
}

export function fakeTransport(
  answer: (cmd: string, args: Record<string, unknown>) => unknown,
  label = "overlay-1",
): FakeTransport {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const calls: Call[] = [];
  return {
    calls,
    label: () => label,
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    },
    listen(event, fn) {
      const set = handlers.get(event) ?? new Set();
      set.add(fn);
      handlers.set(event, set);
      return () => set.delete(fn);
    },
    fire(event, payload) {
      for (const fn of handlers.get(event) ?? []) fn(payload);
    },
  };
}

// Installs a fake transport as the bridge's (undo with setTransport(null)).
export function installFakeTransport(answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null): FakeTransport {
  const t = fakeTransport(answer);
  setTransport(t);
  return t;
}
