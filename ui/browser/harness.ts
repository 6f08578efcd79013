// Browser tests of the page: Debian's Chromium, headless, driven by playwright-core. The built page
// is served from a made-up origin with the program's content security policy, and a fake core
// stands in for the program behind the page's own bridge: each page gets the program's event hub
// and message handler before its scripts run, so the real bridge code talks to the fake.
//
//   const browser = await startBrowser();
//   const core = new FakeCore((cmd, args, label) => answer);
//   const page = await browser.open("overlay-1", core);
//   await core.emit("trigger_overlay", { mode: "focus" });
//   expect(page.errors).toEqual([]);
//   await browser.close();
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { type Browser, chromium, type Page } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
const uiDir = resolve(here, "..");

export const ORIGIN = "http://korvanta.localhost";
const CHROMIUM = process.env.KORVANTA_CHROMIUM ?? "/usr/bin/chromium";
const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// The policy the program serves the page with, read from the shell's source so the two never differ.
export function programPolicy(): string {
  const source = readFileSync(resolve(uiDir, "../src/shell/app_context.cpp"), "utf8");
  const match = /kContentSecurityPolicy\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/.exec(source);
  if (!match) throw new Error("No content security policy found in src/shell/app_context.cpp");
  return [...match[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join("");
}

// How long a page action or wait (waitForSelector, a click's checks) may take before it fails.
const PAGE_WAIT_MS = 12_000;

let built: string | null = null;

// Builds the page once per test process into a fresh folder.
function builtPage(): string {
  if (built) return built;
  const out = mkdtempSync(join(tmpdir(), "korvanta-page-"));
  execFileSync(process.execPath, [join(uiDir, "build.mjs"), out], { stdio: "inherit" });
  built = out;
  return out;
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

export type Answer = (cmd: string, args: Record<string, unknown>, label: string) => unknown;

export interface Call {
  label: string;
  cmd: string;
  args: Record<string, unknown>;
}

// The program's side: answers commands through `answer` (a thrown error or rejected promise
// becomes the command's rejection text), records every call, and delivers events to every page
// as the program does. "shell:emit" is handled as the window shell handles it.
export class FakeCore {
  readonly calls: Call[] = [];
  private readonly pages = new Map<string, Page>();

  constructor(private answer: Answer = () => null) {}

  answerWith(answer: Answer): void {
    this.answer = answer;
  }

  attach(label: string, page: Page): void {
    this.pages.set(label, page);
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  async handle(label: string, message: string): Promise<string> {
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
    this.calls.push({ label, cmd, args });
    if (cmd === "shell:emit") {
      await this.emit(String(args.event), args.payload ?? null);
      return "null";
    }
    const result = await this.answer(cmd, args, label);
    return JSON.stringify(result ?? null);
  }

  // Sends an event to every page, or only to the page with `only` as its label.
  async emit(event: string, payload: unknown = null, only?: string): Promise<void> {
    const text = JSON.stringify(payload);
    const targets = [...this.pages].filter(([label]) => only === undefined || label === only);
    await Promise.all(
      targets.map(([, page]) =>
        page.evaluate(([name, data]) => (window as unknown as HubWindow).__KORVANTA__.deliver(name, data), [event, text]),
      ),
    );
  }
}

interface HubWindow {
  __KORVANTA__: { deliver(event: string, payloadText: string): void };
}

// Installed in the page before its scripts: the same hub and message handler that the program
// installs, with the label taken from the address's "label" parameter.
function installProgram(): void {
  const label = new URLSearchParams(location.search).get("label") ?? "";
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const hub = {
    label,
    listen(event: string, handler: (payload: unknown) => void) {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      const entry = (payload: unknown) => handler(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    deliver(event: string, payloadText: string) {
      const set = listeners.get(event);
      if (!set) return;
      const payload: unknown = JSON.parse(payloadText);
      for (const fn of [...set]) {
        try {
          fn(payload);
        } catch (e) {
          console.error(e);
        }
      }
    },
  };
  const w = window as unknown as Record<string, unknown>;
  Object.defineProperty(window, "__KORVANTA__", { value: Object.freeze(hub) });
  const send = (message: string) => (w.__korvantaCore as (m: string) => Promise<string>)(message);
  w.webkit = { messageHandlers: { korvanta: { postMessage: send } } };
}

export interface OpenedPage {
  page: Page;
  label: string;
  // Console errors, uncaught exceptions, refused requests and dialogs, in order.
  errors: string[];
  dialogs: string[];
  // Answers a prompt from its question and pre-filled text; null, or no function, cancels it.
  // Every other dialog is dismissed.
  answerPrompt?: (question: string, prefill: string) => string | null;
}

export interface PageOptions {
  // The system's colour-scheme preference (default light).
  colorScheme?: "light" | "dark";
  viewport?: { width: number; height: number };
}

export interface TestBrowser {
  open(label: string, core: FakeCore, options?: PageOptions): Promise<OpenedPage>;
  close(): Promise<void>;
}

export async function startBrowser(): Promise<TestBrowser> {
  const dist = builtPage();
  const policy = programPolicy();
  const browser: Browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS, headless: true });
  return {
    async open(label, core, options = {}) {
      const context = await browser.newContext({
        colorScheme: options.colorScheme ?? "light",
        viewport: options.viewport ?? { width: 1280, height: 800 },
      });
      const page = await context.newPage();
      // Well inside a test's limit (vitest.config.ts): a wait that gives up says what it waited for.
      page.setDefaultTimeout(PAGE_WAIT_MS);
      const opened: OpenedPage = { page, label, errors: [], dialogs: [] };
      page.on("console", (m) => {
        if (m.type() === "error") opened.errors.push(m.text());
      });
      page.on("pageerror", (e) => opened.errors.push(String(e)));
      page.on("dialog", (d) => {
        opened.dialogs.push(d.message());
        const answer = d.type() === "prompt" ? (opened.answerPrompt?.(d.message(), d.defaultValue()) ?? null) : null;
        void (answer === null ? d.dismiss() : d.accept(answer));
      });
      await context.route("**/*", async (route) => {
        const url = new URL(route.request().url());
        if (url.origin !== ORIGIN) {
          opened.errors.push(`request outside the page: ${url.href}`);
          return route.abort();
        }
        const path = url.pathname === "/" ? "/index.html" : url.pathname;
        let body: Buffer;
        try {
          body = readFileSync(join(dist, path));
        } catch {
          return route.fulfill({ status: 404, body: "" });
        }
        return route.fulfill({
          status: 200,
          body,
          headers: { "Content-Type": TYPES[extname(path)] ?? "application/octet-stream", "Content-Security-Policy": policy },
        });
      });
      await page.exposeFunction("__korvantaCore", (message: string) => core.handle(label, message));
      await page.addInitScript(installProgram);
      core.attach(label, page);
      await page.goto(`${ORIGIN}/index.html?label=${encodeURIComponent(label)}`);
      return opened;
    },
    close: () => browser.close(),
  };
}

// One element as it came to match: its classes and, for each part asked for, the computed value of
// the property on the first element matching the part's selector inside it (":scope" for itself).
export interface Arrival {
  classes: string;
  values: string[];
}

// Records every element the moment it comes to match `selector` (inserted, or changed so that it
// matches), so a test can look at something the page shows only briefly (a pressed key) without
// racing the page's own timer that takes it away: the record is made in the same task that made the
// change, before it is drawn. An element that stops matching and matches again is recorded again.
// Returns the reader.
export async function recordArrivals(page: Page, selector: string, parts: [string, string][]): Promise<() => Promise<Arrival[]>> {
  const key = await page.evaluate(
    ([sel, wanted]) => {
      const w = window as unknown as { __arrivals?: Arrival[][] };
      const list: Arrival[] = [];
      (w.__arrivals ??= []).push(list);
      const record = (el: Element) =>
        list.push({
          classes: el.className,
          values: wanted.map(([part, prop]) => {
            const target = part === ":scope" ? el : el.querySelector(part);
            return target ? getComputedStyle(target).getPropertyValue(prop) : "";
          }),
        });
      let matching = new Set(document.querySelectorAll(sel));
      new MutationObserver(() => {
        const now = new Set(document.querySelectorAll(sel));
        for (const el of now) if (!matching.has(el)) record(el);
        matching = now;
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
      return w.__arrivals.length - 1;
    },
    [selector, parts] as const,
  );
  return () => page.evaluate((k) => (window as unknown as { __arrivals: Arrival[][] }).__arrivals[k], key);
}
