import { afterAll, beforeAll, describe, expect, it } from "vitest";

import type { OpenWindow, Snapshot } from "../src/overlay/types";
import { app, columns, layer, openWindow, screen, section, SIDE_DISPLAY, snapshot, trivialScreen, ULTRAWIDE } from "../test/fixtures";
import { FakeCore, type OpenedPage, type PageOptions, recordArrivals, startBrowser, type TestBrowser } from "./harness";

let browser: TestBrowser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(() => browser.close());

// A fake core that answers the overlay's reads from one snapshot.
function coreFor(snap: Snapshot): FakeCore {
  return new FakeCore((cmd) => {
    if (cmd === "get_workspace_snapshot") return snap;
    if (cmd === "get_prefs") return { coach_seen: [] };
    return null;
  });
}

async function openReady(label: string, core: FakeCore, options?: PageOptions): Promise<OpenedPage> {
  const p = await browser.open(label, core, options);
  // The trigger's listener is in place before the page acknowledges.
  await expect.poll(() => core.calls.some((c) => c.label === label && c.cmd === "ack_overlay_listeners_ready")).toBe(true);
  return p;
}

const mode = (p: OpenedPage) => p.page.getAttribute("[data-page=overlay]", "data-mode");
// Whether the window's page takes the pointer at its centre (an overlay window that does not lets
// every click through to what lies beneath).
const takesPointer = (p: OpenedPage) =>
  p.page.evaluate(() => getComputedStyle(document.querySelector("[data-page=overlay]")!).pointerEvents !== "none");

// What the user reads or presses to choose, which a coach tip must not cover.
const READ_TO_CHOOSE = [
  ".banner",
  ".error-line",
  ".cutout",
  ".screen-card-titles",
  ".screen-layer-title span",
  ".thumb-name",
  ".thumb-label",
  ".layer-card-name",
  ".layer-card-count",
  ".layer-panel button",
  ".section-panel-title",
  ".section-panel-caption",
  ".digit-key",
].join(", ");

// What a floating coach tip covers: each element of READ_TO_CHOOSE (and an error line under a
// banner) whose box meets the tip's, by role, class or tag and text; null while no tip is drawn.
// With `anchor` (fractions of the window's width and height), what the tip would cover centred
// there instead, where its placement puts it before it keeps clear of anything.
const coveredByTip = (p: OpenedPage, anchor?: { x: number; y: number }) =>
  p.page.evaluate(([at, keepClear]) => {
    type Box = { left: number; top: number; right: number; bottom: number };
    const meet = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const name = (el: Element) => el.getAttribute("role") ?? el.classList[0] ?? `${el.tagName.toLowerCase()} ${el.textContent}`;
    const covered: string[] = [];
    const banner = document.querySelector(".banner");
    const error = document.querySelector(".error-line");
    if (banner && error && meet(banner.getBoundingClientRect(), error.getBoundingClientRect())) covered.push("banner over error");
    const tip = document.querySelector("[role=dialog][data-coach-step]");
    if (!tip) return null;
    let box: Box = tip.getBoundingClientRect();
    if (at) {
      const [w, h, x, y] = [box.right - box.left, box.bottom - box.top, innerWidth * at.x, innerHeight * at.y];
      box = { left: x - w / 2, top: y - h / 2, right: x + w / 2, bottom: y + h / 2 };
    }
    for (const el of document.querySelectorAll(keepClear)) {
      if (meet(box, el.getBoundingClientRect())) covered.push(name(el));
    }
    return [...new Set(covered)].sort();
  }, [anchor, READ_TO_CHOOSE] as const);

describe("two overlay pages", () => {
  it("offer only the display that has something to choose, then follow the pick on its display", async () => {
    const onScreen = { x: 1920, width: 960, height: 1080 };
    const twoLayers = screen(1, [layer("Work", [section(1, { ...onScreen, apps: [app(1)] })]), layer("Play", [section(1, { ...onScreen, id: "p1", apps: [app(2)] }), section(2, { ...onScreen, id: "p2", x: 2880, apps: [app(3)] })])], { name: "Studio <b>Display</b>" });
    const core = coreFor(snapshot([trivialScreen(0), twoLayers]));
    const p0 = await openReady("overlay-0", core);
    const p1 = await openReady("overlay-1", core);
    expect([await takesPointer(p0), await takesPointer(p1)]).toEqual([false, false]);
    await core.emit("trigger_overlay", { mode: "focus", reverse: false });

    await p1.page.waitForSelector(".screen-card");
    // The display with nothing to offer lets the pointer through; the other takes it for its tip.
    await p1.page.waitForSelector("[role=dialog][aria-label='Pick a display']");
    expect([await takesPointer(p0), await takesPointer(p1)]).toEqual([false, true]);
    expect(await p1.page.textContent(".banner")).toBe("Choose a display");
    expect(await p1.page.textContent(".screen-card-name")).toBe("Studio <b>Display</b>");
    expect(await p1.page.textContent(".screen-card .secondary")).toBe("1920 × 1080 · 2 layers");
    // Each page opens on its own trigger, the other one as it happens to.
    await expect.poll(() => mode(p0)).toBe("SELECT_SCREEN");
    expect(await p0.page.locator(".screen-card, .banner").count()).toBe(0);

    await core.emit("korvanta_overlay_digit", { digit: 2 });
    await p1.page.waitForSelector(".layer-card");
    expect(await p1.page.locator(".layer-card").count()).toBe(2);
    expect(await p1.page.textContent(".banner")).toBe("Choose a layer");
    // The other page hears of the pick through the core, and the mode is reported after it is drawn.
    await expect.poll(() => mode(p0)).toBe("SELECT_LAYER");
    expect(await p0.page.locator(".layer-card, .banner").count()).toBe(0);
    const reports = () => core.callsOf("report_overlay_mode").map((c) => `${c.label}:${c.args.mode}`);
    await expect.poll(reports).toContain("overlay-1:SELECT_LAYER");
    expect(core.callsOf("ws_switch_layer")[0]?.args).toEqual({ screenId: "screen-1", layerIndex: 0, raise: false });
    expect([await takesPointer(p0), await takesPointer(p1)]).toEqual([false, true]);

    // "Edit Layout" under the layer cards opens the editor on this display, taking the pointer there only.
    await p1.page.getByRole("button", { name: "Edit Layout", exact: true }).click();
    await p1.page.waitForSelector("[data-mode=EDIT_LAYOUT] .edit-layout-grid");
    const opened = core.calls.filter((c) => c.label === "overlay-1" && (c.cmd === "show_overlay_interactive" || c.cmd === "isolate_overlay_screen"));
    expect(opened.slice(-2).map((c) => [c.cmd, c.args])).toEqual([
      ["show_overlay_interactive", {}],
      ["isolate_overlay_screen", { displayIndex: 1, interactive: true }],
    ]);
    expect(await p1.page.locator("[data-section]").count()).toBe(1);
    expect(await p0.page.locator(".edit-layout-grid").count()).toBe(0);
    expect([await takesPointer(p0), await takesPointer(p1)]).toEqual([false, true]);

    for (const p of [p0, p1]) expect([p.errors, p.dialogs]).toEqual([[], []]);
  });
});

describe("the next opening", () => {
  it("draws nothing from the last opening's snapshot: the cards come with the fresh one", async () => {
    const desk = (name: string) =>
      snapshot([
        screen(0, [layer("Work", columns(ULTRAWIDE, 2, (k) => ({ apps: [app(k)] })))], { ...ULTRAWIDE, name }),
        screen(1, [layer("Main", columns(SIDE_DISPLAY, 2, (k) => ({ apps: [app(k)] })))], SIDE_DISPLAY),
      ]);
    const core = coreFor(desk("Desk"));
    const p = await openReady("overlay-0", core);
    await core.emit("trigger_overlay", { mode: "focus" });
    expect(await p.page.textContent("[data-mode=SELECT_SCREEN] .screen-card-name")).toBe("Desk");
    await core.emit("overlay_hide");
    await expect.poll(() => mode(p)).toBe("IDLE");

    // The desktop changes while the overlay is away; the next snapshot is held until the test lets it through.
    let release = () => {};
    core.answerWith((cmd) => {
      if (cmd === "get_workspace_snapshot") return new Promise((resolve) => (release = () => resolve(desk("Desk, moved"))));
      return null;
    });
    // Every name a card shows from now on, in the task that draws it.
    await p.page.evaluate(() => {
      const shown: string[] = [];
      (window as unknown as { __shown: string[] }).__shown = shown;
      new MutationObserver(() => {
        const name = document.querySelector(".screen-card-name")?.textContent;
        if (name && shown.at(-1) !== name) shown.push(name);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const calls = core.calls.length;
    await core.emit("trigger_overlay", { mode: "focus" });
    await expect.poll(() => core.calls.slice(calls).some((c) => c.cmd === "get_workspace_snapshot")).toBe(true);
    expect(await mode(p)).toBe("SELECT_SCREEN");
    expect(await p.page.locator(".screen-card, .banner").count()).toBe(0);
    release();
    expect(await p.page.textContent("[data-mode=SELECT_SCREEN] .screen-card-name")).toBe("Desk, moved");
    expect(await p.page.evaluate(() => (window as unknown as { __shown: string[] }).__shown)).toEqual(["Desk, moved"]);
    expect([p.errors, p.dialogs]).toEqual([[], []]);
  });
});

describe("the hidden window", () => {
  // What the card shows now and after each task that changes it; "none" while no card is drawn.
  const recordCards = (page: OpenedPage["page"]) =>
    page.evaluate(() => {
      const name = () => document.querySelector(".screen-card-name")?.textContent ?? "none";
      const shown: string[] = [name()];
      (window as unknown as { __cards: string[] }).__cards = shown;
      new MutationObserver(() => {
        if (shown.at(-1) !== name()) shown.push(name());
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  const cards = (page: OpenedPage["page"]) => page.evaluate(() => (window as unknown as { __cards: string[] }).__cards);

  it.each([
    { desktop: "the same desktop", digest: "Desk", shown: ["Desk"] },
    { desktop: "another desktop", digest: "Desk, moved", shown: ["Desk", "none", "Desk"] },
  ])("keeps the next Cmd+Tab's cards drawn; on $desktop they stand from the first frame or wait for the fresh snapshot", async ({ digest, shown }) => {
    const desk = {
      ...snapshot([
        screen(0, [layer("Work", columns(ULTRAWIDE, 2, (k) => ({ apps: [app(k)] })))], { ...ULTRAWIDE, name: "Desk" }),
        screen(1, [layer("Main", columns(SIDE_DISPLAY, 2, (k) => ({ apps: [app(k)] })))], SIDE_DISPLAY),
      ]),
      digest: "Desk",
    };
    const core = coreFor(desk);
    const p = await openReady("overlay-0", core);
    await core.emit("trigger_overlay", { mode: "focus" });
    expect(await p.page.textContent("[data-mode=SELECT_SCREEN] .screen-card-name")).toBe("Desk");
    await core.emit("overlay_hide");
    await expect.poll(() => mode(p)).toBe("IDLE");
    // Hidden, the window keeps the screen picking drawn, from the snapshot brought up to date.
    expect(await p.page.textContent("[data-mode=IDLE] .screen-card-name")).toBe("Desk");

    let release = () => {};
    core.answerWith((cmd) => {
      if (cmd === "get_workspace_snapshot") return new Promise((resolve) => (release = () => resolve(desk)));
      return null;
    });
    await recordCards(p.page);
    const calls = core.calls.length;
    await core.emit("trigger_overlay", { mode: "focus", snapshot_digest: digest });
    await expect.poll(() => core.calls.slice(calls).some((c) => c.cmd === "get_workspace_snapshot")).toBe(true);
    expect(await mode(p)).toBe("SELECT_SCREEN");
    release();
    expect(await p.page.textContent("[data-mode=SELECT_SCREEN][data-activating=false] .screen-card-name")).toBe("Desk");
    expect(await cards(p.page)).toEqual(shown);
    expect([p.errors, p.dialogs]).toEqual([[], []]);
  });
});

describe("a layer picked", () => {
  // What the window shows, in the task of each change: "layers", "screens" or "bare"; and
  // "hidden" where the core hid the overlay, as the core answers the page's hide.
  const recordViews = (page: OpenedPage["page"]) =>
    page.evaluate(() => {
      const view = () => (document.querySelector(".layer-card") ? "layers" : document.querySelector(".screen-card") ? "screens" : "bare");
      const seen: string[] = [view()];
      (window as unknown as { __views: string[] }).__views = seen;
      new MutationObserver(() => {
        if (seen.at(-1) !== view()) seen.push(view());
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
  const views = (page: OpenedPage["page"]) => page.evaluate(() => (window as unknown as { __views: string[] }).__views);

  it("shows the layer cards until the overlay is hidden, then the next opening's screen picking of the desktop as it is", async () => {
    const desk = (active: number, digest: string) => ({
      ...snapshot([
        screen(0, [layer("Work", columns(ULTRAWIDE, 2, (k) => ({ apps: [app(k)] }))), layer("Play", columns(ULTRAWIDE, 2, (k) => ({ id: `p${k}`, apps: [app(k)] })))], { ...ULTRAWIDE, active_layer: active }),
        screen(1, [layer("Main", columns(SIDE_DISPLAY, 2, (k) => ({ apps: [app(k)] })))], SIDE_DISPLAY),
      ]),
      digest,
    });
    let now = desk(0, "Work");
    let p: OpenedPage | null = null;
    const core = new FakeCore(async (cmd, args) => {
      if (cmd === "get_workspace_snapshot") return now;
      if (cmd === "get_prefs") return { coach_seen: [] };
      if (cmd === "ws_switch_layer" && args.layerIndex === 1) now = desk(1, "Play");
      if (cmd === "hide_overlay") await p?.page.evaluate(() => (window as unknown as { __views: string[] }).__views.push("hidden"));
      return null;
    });
    p = await openReady("overlay-0", core);
    await core.emit("trigger_overlay", { mode: "focus", delivery: 1, snapshot_digest: "Work" });
    await p.page.waitForSelector("[data-mode=SELECT_SCREEN][data-activating=false] .screen-card");
    await core.emit("korvanta_overlay_digit", { digit: 1, press: 2 });
    await p.page.waitForSelector("[data-mode=SELECT_LAYER] .layer-card");
    await recordViews(p.page);

    await core.emit("korvanta_overlay_digit", { digit: 2, press: 3 });
    await expect.poll(() => core.callsOf("ws_raise_layer_windows").length).toBe(1);
    await p.page.waitForSelector("[data-mode=IDLE] .screen-card");
    // The card drawn for the next opening shows the layer just restored as the active one.
    expect(core.callsOf("get_workspace_snapshot").at(-1)?.args).toEqual({ includeOpenWindows: false, include_open_windows: false });
    expect(await views(p.page)).toEqual(["layers", "hidden", "bare", "screens"]);
    // The core hears what the hidden window draws now.
    await expect.poll(() => core.callsOf("report_overlay_drawn").at(-1)?.args).toEqual({ ready: "Play" });
    expect([p.errors, p.dialogs]).toEqual([[], []]);
  });
});

describe("from one view to the next", () => {
  // A new element is a new compositor layer, drawn blank in its first frames on a busy machine:
  // the window keeps its scrim and panel from the display's card to the layer cards and back, and
  // no key or plate is animated by the compositor (see overlay/pop.ts).
  it("keeps the scrim and the panel drawn, and gives no plate a layer of its own", async () => {
    const twoLayers = screen(0, [layer("Work", [section(1, { apps: [app(1)] })]), layer("Play", [section(1, { id: "p1", apps: [app(2)] }), section(2, { id: "p2", x: 960, apps: [app(3)] })])]);
    // Every tip seen: Escape steps back instead of putting a tip away.
    const core = new FakeCore((cmd) => {
      if (cmd === "get_workspace_snapshot") return snapshot([twoLayers, screen(1, [layer("Main", [section(1), section(2, { x: 2880 })])])]);
      if (cmd === "get_prefs") return { coach_seen: ["select_screen", "select_layer"] };
      return null;
    });
    const p = await openReady("overlay-0", core);
    await core.emit("trigger_overlay", { mode: "focus" });
    await p.page.waitForSelector("[data-mode=SELECT_SCREEN][data-activating=false] .screen-card");
    await p.page.evaluate(() => {
      for (const el of document.querySelectorAll(".scrim, .panel")) (el as HTMLElement & { __kept?: boolean }).__kept = true;
    });
    // The elements drawn now: each panel's kind, and whether it is the one drawn before.
    const panels = () =>
      p.page.evaluate(() =>
        [...document.querySelectorAll(".scrim, .panel")].map((el) => `${el.className}${(el as HTMLElement & { __kept?: boolean }).__kept ? " kept" : ""}`),
      );
    // What could give a key or plate a layer of its own: an animation of it, or asking for one.
    const layered = () =>
      p.page.evaluate(() =>
        [...document.querySelectorAll(".cutout, .digit-key")].filter((el) => el.getAnimations().length > 0 || getComputedStyle(el).willChange !== "auto").length,
      );

    await core.emit("korvanta_overlay_digit", { digit: 1 });
    await p.page.waitForSelector("[data-mode=SELECT_LAYER] .layer-card");
    // Layer 1's plate comes in pressed (the display's pick was digit 1) and pops: no layer either.
    expect(await layered()).toBe(0);
    expect(await panels()).toEqual(["scrim kept", "panel layer-panel kept"]);
    await p.page.keyboard.press("Escape");
    await p.page.waitForSelector("[data-mode=SELECT_SCREEN] .screen-card");
    expect(await panels()).toEqual(["scrim kept", "panel screen-card kept"]);
    expect([p.errors, p.dialogs]).toEqual([[], []]);
  });
});

describe("digit keys", () => {
  const twoSections = () => snapshot([screen(0, [layer("Main", [section(1), section(2, { x: 960 })])])]);

  // The pop is the key's own transform, frame by frame (see overlay/pop.ts): scale 1, up to 1.08,
  // ending at 1.04. Every press plays it again on the element already drawn.
  it("pop a pressed key again at every press of the same digit, on the element already drawn", async () => {
    // The assignment never answers, so the section keys stay on screen.
    const core = new FakeCore((cmd) => (cmd === "get_workspace_snapshot" ? twoSections() : cmd === "ws_assign_by_screen_section" ? new Promise(() => {}) : null));
    const p = await openReady("overlay-0", core);
    await core.emit("trigger_overlay", { mode: "assign", pid: 7, cg_window_id: 70, app_name: "Mail" });
    await core.emit("korvanta_overlay_digit", { digit: 1 });
    await p.page.waitForSelector(".section-panel .digit-key[data-digit='2']");
    // Every scale key 2 takes, on the element drawn before the presses.
    await p.page.evaluate(() => {
      type Key = HTMLElement & { __scales?: number[] };
      const key = document.querySelector(".section-panel .digit-key[data-digit='2']") as Key;
      key.__scales = [];
      new MutationObserver(() => {
        const scale = /scale\(([\d.]+)\)/.exec(key.style.transform);
        if (scale) key.__scales!.push(Number(scale[1]));
      }).observe(key, { attributes: true, attributeFilter: ["style"] });
    });
    const scales = () =>
      p.page.evaluate(() => (document.querySelector(".section-panel .digit-key[data-digit='2']") as HTMLElement & { __scales?: number[] }).__scales ?? []);
    // The pops seen so far: the scale goes back to 1, then grows (on a busy machine the frames
    // that show it may be few).
    const pops = async () => {
      let count = 0;
      let at = 0;
      for (const scale of await scales()) {
        if (scale === 1) at = 1;
        else if (at === 1 && scale > 1 && scale <= 1.08) [count, at] = [count + 1, 0];
      }
      return count;
    };
    const pressed = await recordArrivals(p.page, ".section-panel .digit-key[data-pressed=true]", [[":scope", "background-color"]]);
    await core.emit("korvanta_overlay_digit", { digit: 2 });
    await expect.poll(async () => (await pressed()).length).toBe(1);
    expect((await pressed())[0].classes).toContain("digit-flash-active");
    await expect.poll(pops).toBe(1);
    await core.emit("korvanta_overlay_digit", { digit: 2 });
    // The same element (it still records) plays its pop once more.
    await expect.poll(pops).toBe(2);
    expect(p.errors).toEqual([]);
  });

  it("assign the target to the section of the digit, then put the overlay away", async () => {
    const core = coreFor(twoSections());
    const p = await openReady("overlay-0", core);
    await core.emit("trigger_overlay", { mode: "assign", pid: 7, cg_window_id: 70, app_name: "Mail" });
    await core.emit("korvanta_overlay_digit", { digit: 1 });
    await p.page.waitForSelector("[data-mode=ASSIGN_SECTION] .section-panel");
    await core.emit("korvanta_overlay_digit", { digit: 2 });
    await expect.poll(() => mode(p)).toBe("IDLE");
    expect(core.callsOf("ws_assign_by_screen_section").map((c) => c.args)).toEqual([
      { screenId: "screen-0", sectionKey: 2, pid: 7, cgWindowId: 70, cg_window_id: 70, raise: false },
    ]);
    const assigned = core.calls.findIndex((c) => c.cmd === "ws_assign_by_screen_section");
    await expect.poll(() => core.calls.slice(assigned).some((c) => c.cmd === "report_overlay_mode" && c.args.mode === "IDLE")).toBe(true);
    await expect.poll(() => core.callsOf("hide_overlay").length).toBeGreaterThan(0);
    expect(await p.page.locator(".section-panel, .banner").count()).toBe(0);
    expect(p.errors).toEqual([]);
  });

  it("press a display's plate in the accent in the dark theme too, under its layers as cards 12 px apart", async () => {
    const twoLayers = screen(0, [layer("Work", [section(1, { apps: [app(1)] })]), layer("Play", [section(1, { id: "p1", apps: [app(2)] }), section(2, { id: "p2", x: 960, apps: [app(3)] })])]);
    // The layer switch after the pick never answers, so the display's card stays.
    const core = new FakeCore((cmd) => {
      if (cmd === "get_workspace_snapshot") return snapshot([twoLayers, screen(1, [layer("Main", [section(1), section(2, { x: 2880 })])])]);
      if (cmd === "get_prefs") return { coach_seen: ["select_screen"] };
      if (cmd === "shell:theme") return "dark";
      return cmd === "ws_switch_layer" ? new Promise(() => {}) : null;
    });
    const p = await browser.open("overlay-0", core, { colorScheme: "dark" });
    await expect.poll(() => core.callsOf("ack_overlay_listeners_ready").length).toBe(1);
    await p.page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await core.emit("trigger_overlay", { mode: "focus" });
    await p.page.waitForSelector(".screen-card .screen-layer-card >> nth=1");
    const gaps = await p.page.$$eval(".screen-layer-card", (cards) =>
      cards.slice(1).map((card, i) => card.getBoundingClientRect().top - cards[i].getBoundingClientRect().bottom),
    );
    expect(gaps).toEqual([12]);

    const plate: [string, string][] = [[":scope", "background-color"], [".cutout-body", "fill"], [".cutout-glass", "fill"], [".cutout-digit", "color"]];
    const pressed = await recordArrivals(p.page, ".screen-card .cutout[data-pressed=true]", plate);
    await core.emit("korvanta_overlay_digit", { digit: 1 });
    await expect.poll(async () => (await pressed()).length).toBe(1);
    expect((await pressed())[0].values).toEqual(["rgb(10, 132, 255)", "rgba(255, 255, 255, 0.92)", "rgba(255, 255, 255, 0.98)", "rgb(10, 132, 255)"]);
    expect(p.errors).toEqual([]);
  });
});

describe("a display's card", () => {
  // Small displays beside a second one, so each offers its card. Every part of the card the user
  // reads lies whole inside the card, and the card inside its window, clear of the banner.
  const outside = (p: OpenedPage) =>
    p.page.evaluate(() => {
      type Box = { left: number; top: number; right: number; bottom: number };
      const within = (a: Box, b: Box) => a.left >= b.left - 0.5 && a.top >= b.top - 0.5 && a.right <= b.right + 0.5 && a.bottom <= b.bottom + 0.5;
      const meet = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      const card = document.querySelector(".screen-card")!.getBoundingClientRect();
      const window: Box = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
      const found: string[] = [];
      if (!within(card, window)) found.push("card outside the window");
      for (const line of [".banner", ".error-line"]) {
        const el = document.querySelector(line);
        if (el && meet(el.getBoundingClientRect(), card)) found.push(`${line} over the card`);
      }
      for (const part of [".cutout", ".screen-card-name", ".screen-card-titles .secondary", ".screen-layer-title", ".thumb", ".thumb-label"]) {
        for (const el of document.querySelectorAll(part)) if (!within(el.getBoundingClientRect(), card)) found.push(`${part} cut off`);
      }
      return found;
    });

  // Assigning without Accessibility adds the error line under the banner.
  it.each([
    [640, 480, 1, "focus"],
    [640, 480, 2, "focus"],
    [960, 640, 1, "focus"],
    [960, 640, 2, "focus"],
    [960, 640, 2, "assign"],
  ])("fits a %i × %i window with %i layer(s), opened to %s", async (width, height, layers, trigger) => {
    const frame = { x: 0, y: 0, width, height };
    const layerOf = (name: string, count: number) => layer(name, columns(frame, count, (k) => ({ id: `${name}-${k}`, apps: [app(k)] })));
    const small = screen(0, [layerOf("Layer 1", 2), layerOf("Layer 2", 3)].slice(0, layers), frame);
    const core = coreFor(snapshot([small, screen(1, [layerOf("Main", 2)], { x: width })], { accessibility_trusted: trigger === "focus" }));
    const p = await openReady("overlay-0", core, { viewport: { width, height } });
    await core.emit("trigger_overlay", { mode: trigger, pid: 7, cg_window_id: 70, app_name: "Mail" });
    await p.page.waitForSelector(".screen-card .thumb-label");
    if (trigger === "assign") await p.page.waitForSelector(".error-line");
    expect(await outside(p)).toEqual([]);
    expect(await p.page.locator(".screen-card .thumb").count()).toBe(layers);
    expect(p.errors).toEqual([]);
  });
});

describe("coach tips", () => {
  // A display (the demo desktop's ultrawide, or a low 1280-point one under a menu bar) with one or
  // two layers of assigned columns, beside the demo's side display: centred at its anchor, each tip
  // here would lie over something the user reads to choose.
  const LOW = { x: 0, y: 25, width: 1280, height: 600 };
  const assigned = (frame: typeof ULTRAWIDE, count: number, prefix: string) =>
    columns(frame, count, (k) => ({ id: `${prefix}${k}`, apps: [app(k, { window_title: `${prefix} window ${k}` })] }));
  const desk = (frame: typeof ULTRAWIDE, layers: number) =>
    snapshot([
      screen(0, [layer("Layer 1", assigned(frame, 3, "a")), layer("Layer 2", assigned(frame, 2, "b"))].slice(0, layers), frame),
      screen(1, [layer("Layer 1", assigned(SIDE_DISPLAY, 2, "c"))], { ...SIDE_DISPLAY, x: frame.width }),
    ]);

  // Each digit is pressed once the page is in the mode given with it.
  it.each([
    ["Pick a display", ULTRAWIDE, 1, "focus", [], { x: 0.5, y: 0.38 }],
    ["Pick a layer", ULTRAWIDE, 2, "focus", [["SELECT_SCREEN", 1]], { x: 0.5, y: 0.42 }],
    ["Assign frontmost", LOW, 1, "assign", [["ASSIGN_SCREEN", 1], ["ASSIGN_SECTION", 3]], { x: 0.5, y: 0.42 }],
  ] as [string, typeof ULTRAWIDE, number, string, [string, number][], { x: number; y: number }][])("%s keeps clear of what the user reads to choose", async (title, frame, layers, trigger, digits, anchor) => {
    // An assignment is refused, so its error line shows under the banner.
    const core = new FakeCore((cmd) => {
      if (cmd === "get_workspace_snapshot") return desk(frame, layers);
      if (cmd === "get_prefs") return { coach_seen: [] };
      if (cmd === "ws_assign_by_screen_section") throw new Error("Section 3 is not on this display's active layer any more");
      return null;
    });
    const p = await openReady("overlay-0", core, { viewport: { width: frame.width, height: frame.height } });
    await core.emit("trigger_overlay", { mode: trigger, pid: 7, cg_window_id: 70, app_name: "Mail" });
    for (const [inMode, digit] of digits) {
      await expect.poll(() => mode(p)).toBe(inMode);
      await core.emit("korvanta_overlay_digit", { digit });
    }
    await p.page.waitForSelector(`[role=dialog][aria-label='${title}']`);
    if (trigger === "assign") await p.page.waitForSelector(".error-line");
    expect(await coveredByTip(p, anchor)).not.toEqual([]);
    await expect.poll(() => coveredByTip(p)).toEqual([]);
    expect(p.errors).toEqual([]);
  });
});

describe("a tip answered in one window", () => {
  it("is not shown again in either window at the next activation", async () => {
    // Two displays, the first with two layers to pick from. The core keeps coach_seen as the
    // program does, and holds each read of it until the test lets it through.
    const twoLayers = [layer("Work", columns(ULTRAWIDE, 3, (k) => ({ id: `w${k}`, apps: [app(k)] }))), layer("Play", columns(ULTRAWIDE, 2, (k) => ({ id: `p${k}`, apps: [app(k)] })))];
    const snap = snapshot([screen(0, twoLayers, ULTRAWIDE), screen(1, [layer("Main", columns(SIDE_DISPLAY, 2, (k) => ({ id: `s${k}`, apps: [app(k)] })))], SIDE_DISPLAY)]);
    const stored: string[] = [];
    let reads: (() => void)[] = [];
    const core = new FakeCore((cmd, args) => {
      if (cmd === "get_workspace_snapshot") return snap;
      if (cmd === "mark_coach_step_seen" && !stored.includes(String(args.stepId))) stored.push(String(args.stepId));
      if (cmd === "get_prefs") return new Promise((resolve) => reads.push(() => resolve({ coach_seen: [...stored] })));
      return null;
    });
    const answerReads = () => {
      for (const answer of reads.splice(0)) answer();
    };
    const pages = [await openReady("overlay-0", core), await openReady("overlay-1", core)];
    answerReads();
    const tipShown = "[role=dialog][aria-label='Pick a display']";

    await core.emit("trigger_overlay", { mode: "focus" });
    const tips = () => {
      answerReads();
      return Promise.all(pages.map((p) => p.page.locator(tipShown).count()));
    };
    await expect.poll(tips).toEqual([1, 1]);
    // The display is picked with a key typed into the first window; the second follows its report.
    await pages[0].page.keyboard.press("1");
    for (const p of pages) await expect.poll(() => mode(p)).toBe("SELECT_LAYER");
    await expect.poll(() => stored).toContain("select_screen");
    await core.emit("overlay_hide");
    for (const p of pages) await expect.poll(() => mode(p)).toBe("IDLE");

    // Next time: both windows pick screens again, and neither shows the tip at any moment, before
    // or after it has read the stored list back.
    const arrivals = await Promise.all(pages.map((p) => recordArrivals(p.page, tipShown, [])));
    await core.emit("trigger_overlay", { mode: "focus" });
    for (const p of pages) await p.page.waitForSelector("[data-mode=SELECT_SCREEN] .screen-card");
    // Each window asked for the stored list as its activation began, before its snapshot.
    const asked = reads.length;
    answerReads();
    for (const p of pages) await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await Promise.all(arrivals.map((read) => read()))).toEqual([[], []]);
    expect(await tips()).toEqual([0, 0]);
    expect(asked).toBe(2);
    for (const p of pages) expect([p.errors, p.dialogs]).toEqual([[], []]);
  });
});

describe("window picker", () => {
  const hostile = "<img src=x onerror=alert(1)>";
  const titles = ["alpha", hostile, "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu"];
  const editing = (extra: OpenWindow[] = []) =>
    snapshot(
      [
        screen(
          0,
          [
            layer("Main", [
              section(1, { width: 640, height: 400, apps: [app(1)] }),
              section(2, { x: 640, width: 640, height: 400, name: "<i>Side</i>" }),
              section(3, { y: 400, width: 1280, height: 400 }),
            ]),
          ],
          { x: 0, width: 1280, height: 800, layout_setup_done: false },
        ),
      ],
      { open_windows: [...titles.map((t, i) => openWindow(200 + i, `App${String(i).padStart(2, "0")}`, t)), ...extra] },
      false,
    );

  async function pickerOpen(core = coreFor(editing())) {
    const p = await openReady("overlay-0", core);
    await core.emit("trigger_overlay", { mode: "edit_layout" });
    await p.page.waitForSelector("[data-mode=EDIT_LAYOUT]");
    await p.page.keyboard.press("2");
    await p.page.waitForSelector(".picker-row");
    return { core, p };
  }

  const focusedRow = (p: OpenedPage) => p.page.getAttribute(".picker-row[data-focused=true]", "data-row");
  // Whether the focused row lies wholly inside the list's visible part.
  const focusedInView = (p: OpenedPage) =>
    p.page.evaluate(() => {
      const list = document.querySelector(".picker-list")!.getBoundingClientRect();
      const row = document.querySelector(".picker-row[data-focused=true]")!.getBoundingClientRect();
      return row.top >= list.top - 0.5 && row.bottom <= list.bottom + 0.5;
    });

  it("lists twelve windows, keys the first nine, wraps around and keeps the focused row in view", async () => {
    const { core, p } = await pickerOpen();
    expect(await p.page.locator(".picker-row").count()).toBe(12);
    expect(await p.page.locator(".picker-row .digit-key").count()).toBe(9);
    expect(await p.page.locator(".picker-row .row-nokey").count()).toBe(3);
    expect(await p.page.textContent(".picker-count")).toBe("12 windows");
    expect(await p.page.getAttribute("[role=listbox]", "aria-label")).toBe("Open windows");
    const scrolls = await p.page.evaluate(() => {
      const list = document.querySelector(".picker-list")!;
      return list.scrollHeight > list.clientHeight;
    });
    expect(scrolls).toBe(true);

    // Opening the picker flashes the section's key, which focuses that row.
    expect(await focusedRow(p)).toBe("1");
    await p.page.keyboard.press("Home");
    expect(await focusedRow(p)).toBe("0");
    await p.page.keyboard.press("ArrowUp");
    expect(await focusedRow(p)).toBe("11");
    expect(await focusedInView(p)).toBe(true);
    await p.page.keyboard.press("ArrowDown");
    expect(await focusedRow(p)).toBe("0");
    expect(await focusedInView(p)).toBe(true);

    // The event tap's navigation keys move the same focus.
    await core.emit("korvanta_app_list_nav", { key: "End" });
    await expect.poll(() => focusedRow(p)).toBe("11");
    expect(await focusedInView(p)).toBe(true);
    await core.emit("korvanta_app_list_nav", { key: "ArrowRight" });
    await expect.poll(() => focusedRow(p)).toBe("0");
    await p.page.keyboard.press("ArrowLeft");
    await p.page.keyboard.press("Enter");
    await expect.poll(() => core.callsOf("ws_assign_window_to_section").length).toBe(1);
    expect(core.callsOf("ws_assign_window_to_section")[0].args).toMatchObject({ pid: 211, sectionId: "sec-2", cgWindowId: 2110, windowTitle: "mu", raise: false });
    expect([p.errors, p.dialogs]).toEqual([[], []]);
  });

  it("shows outside text as text, never as markup", async () => {
    const { p } = await pickerOpen();
    expect(await p.page.textContent(".picker-row[data-row='1'] .row-sub")).toBe(hostile);
    expect(await p.page.textContent(".picker-title")).toBe("<i>Side</i>");
    expect(await p.page.locator("img, .picker-title i").count()).toBe(0);
    await p.page.waitForTimeout(100);
    expect([p.errors, p.dialogs]).toEqual([[], []]);
  });

  // Which element is drawn on top at the error line's centre: every element is hit-tested in paint
  // order for the question, except the picker's transparent full-window layer.
  const topAtErrorCentre = (p: OpenedPage) =>
    p.page.evaluate(() => {
      const probe = document.createElement("style");
      probe.textContent = "* { pointer-events: auto !important } .picker-layer, .picker-box { pointer-events: none !important }";
      document.head.append(probe);
      const r = document.querySelector(".error-line")!.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      probe.remove();
      return hit?.closest(".error-line") ? "error line" : (hit?.outerHTML.slice(0, 80) ?? "nothing");
    });

  it("draws the error line above the editor's toolbar, in the picker and back in the editor", async () => {
    const core = new FakeCore((cmd) => {
      if (cmd === "get_workspace_snapshot") return editing([openWindow(300, "Zed", "no id", { cg_window_id: 0 })]);
      if (cmd === "get_prefs") return { coach_seen: [] };
      if (cmd === "ws_assign_window_to_section") throw new Error("Grant Accessibility… to Korvanta in System Settings");
      return null;
    });
    const { p } = await pickerOpen(core);
    await p.page.keyboard.press("End");
    await p.page.keyboard.press("Enter");
    await p.page.waitForSelector("[data-mode=SELECT_APP] .error-line");
    expect(await p.page.textContent(".error-line")).toBe("Window has no CGWindowID — cannot assign safely");
    expect(await topAtErrorCentre(p)).toBe("error line");

    await p.page.keyboard.press("Home");
    await p.page.keyboard.press("Enter");
    await p.page.waitForSelector("[data-mode=EDIT_LAYOUT] .error-line:has-text('Grant Accessibility')");
    expect(await topAtErrorCentre(p)).toBe("error line");
    expect(p.errors).toEqual([]);
  });
});
