// The one module that talks to the program. Commands go out as a name plus a JSON object of
// arguments and come back as a JSON value or a rejection text; events arrive as JSON data.
// In the program the transport is the webview's message handler and the event hub that the
// program installs in every page; tests install a fake transport.

export type Unlisten = () => void;

export interface Transport {
  // The label of this page's window, or null when it cannot be read.
  label(): string | null;
  // Resolves with the command's JSON result or rejects with the failure.
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

// What the program installs in every page before its scripts run.
interface ProgramHub {
  label: string;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface ProgramWindow {
  __KORVANTA__?: ProgramHub;
  webkit?: { messageHandlers?: { korvanta?: MessageHandler } };
}

// The text of a failure: a text as it is, an error's message, the `message` member of any other
// object that has one, else the value converted to text.
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    return String((failure as { message: unknown }).message);
  }
  return String(failure);
}

function programTransport(): Transport {
  const w = globalThis as unknown as ProgramWindow;
  const handler = () => {
    const h = w.webkit?.messageHandlers?.korvanta;
    if (!h) throw new Error("The program's message handler is not available");
    return h;
  };
  return {
    label: () => (typeof w.__KORVANTA__?.label === "string" ? w.__KORVANTA__.label : null),
    async invoke(cmd, args) {
      const reply = await handler().postMessage(JSON.stringify({ cmd, args }));
      return typeof reply === "string" ? JSON.parse(reply) : null;
    },
    listen(event, fn) {
      if (!w.__KORVANTA__) throw new Error("The program's event hub is not available");
      return w.__KORVANTA__.listen(event, fn);
    },
  };
}

let transport: Transport | null = null;

function current(): Transport {
  transport ??= programTransport();
  return transport;
}

// Waits for a call whose failure does not matter to the caller.
export function quiet(call: Promise<unknown>): Promise<void> {
  return call.then(
    () => undefined,
    () => undefined,
  );
}

// Replaces the transport (tests and browser tests); null goes back to the program's.
export function setTransport(next: Transport | null): void {
  transport = next;
}

// Calls a command. Rejects with the program's failure text, unchanged.
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await current().invoke(cmd, args)) as T;
  } catch (failure) {
    throw errorText(failure);
  }
}

export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return current().listen(event, (payload) => handler(payload as T));
}

// Sends an event to every window of the program, this one included.
export function emit(event: string, payload: unknown = null): Promise<void> {
  return invoke<void>("shell:emit", { event, payload });
}

// The window shell's operations and events about this page's own window. The theme is "light" or
// "dark"; the focus event carries true when the window gained focus and false when it lost it.
export const THEME_CHANGED = "shell:theme-changed";
export const FOCUS_CHANGED = "shell:focus-changed";

export function windowTheme(): Promise<unknown> {
  return invoke("shell:theme");
}

export function windowLabel(): string | null {
  try {
    return current().label();
  } catch {
    return null;
  }
}
