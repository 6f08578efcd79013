import { afterAll, beforeAll, describe, expect, it } from "vitest";

import type { Snapshot } from "../src/overlay/types";
import { app, layer, openWindow, screen, section, snapshot, trivialScreen } from "../test/fixtures";
import { FakeCore, type OpenedPage, startBrowser, type TestBrowser } from "./harness";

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

async function openReady(label: string, core: FakeCore): Promise<OpenedPage> {
  const p = await browser.open(label, core);
  // The trigger's listener is in place before the page acknowledges.
  await expect.poll(() => core.calls.some((c) => c.label === label && c.cmd === "ack_overlay_listeners_ready")).toBe(true);
  return p;
}

const mode = (p: OpenedPage) => p.page.getAttribute("[data-page=overlay]", "data-mode");

describe("two overlay pages", () => {
  it("offer only the display that has something to choose, then follow the pick on its display", async () => {
    const twoLayers = screen(1, [layer("Work", [section(1, { apps: [app(1)] })]), layer("Play", [section(1, { id: "p1", apps: [app(2)] }), section(2, { id: "p2", x: 2880, width: 960, apps: [app(3)] })])], { name: "Studio <b>Display</b>" });
    const core = coreFor(snapshot([trivialScreen(0), twoLayers]));
    const p0 = await openReady("overlay-0", core);
    const p1 = await openReady("overlay-1", core);
    await core.emit("trigger_overlay", { mode: "focus", reverse: false });

    await p1.page.waitForSelector(".screen-card");
    expect(await p1.page.textContent(".banner")).toBe("Choose a display");
    expect(await p1.page.textContent(".screen-card-name")).toBe("Studio <b>Display</b>");
    expect(await p1.page.textContent(".screen-card .secondary")).toBe("1920 × 1080 · 2 layers");
    expect(await mode(p0)).toBe("SELECT_SCREEN");
    expect(await p0.page.locator(".screen-card, .banner").count()).toBe(0);

    await core.emit("korvanta_overlay_digit", { digit: 2 });
    await p1.page.waitForSelector(".layer-card");
    expect(await p1.page.locator(".layer-card").count()).toBe(2);
    expect(await p1.page.textContent(".banner")).toBe("Choose a layer");
    expect(await mode(p0)).toBe("SELECT_LAYER");
    expect(await p0.page.locator(".layer-card, .banner").count()).toBe(0);
    const reports = core.callsOf("report_overlay_mode").map((c) => `${c.label}:${c.args.mode}`);
    expect(reports).toContain("overlay-1:SELECT_LAYER");
    expect(core.callsOf("ws_switch_layer")[0]?.args).toEqual({ screenId: "screen-1", layerIndex: 0, raise: false });

    for (const p of [p0, p1]) expect([p.errors, p.dialogs]).toEqual([[], []]);
  });
});

describe("digit keys", () => {
  it("draw a pressed key anew for every press of the same digit, so its pop plays again", async () => {
    const snap = snapshot([screen(0, [layer("Main", [section(1), section(2, { x: 960 })])])]);
    // The assignment never answers, so the section keys stay on screen.
    const core = new FakeCore((cmd) => (cmd === "get_workspace_snapshot" ? snap : cmd === "ws_assign_by_screen_section" ? new Promise(() => {}) : null));
    const p = await openReady("overlay-0", core);
    await core.emit("trigger_overlay", { mode: "assign", pid: 7, cg_window_id: 70, app_name: "Mail" });
    await core.emit("korvanta_overlay_digit", { digit: 1 });
    await p.page.waitForSelector(".section-panel .digit-key[data-digit='2']");
    await core.emit("korvanta_overlay_digit", { digit: 2 });
    const pressed = ".section-panel .digit-key[data-pressed=true]";
    await p.page.waitForSelector(pressed);
    await p.page.$eval(pressed, (el) => el.setAttribute("data-seen", "1"));
    await core.emit("korvanta_overlay_digit", { digit: 2 });
    await p.page.waitForSelector(`${pressed}:not([data-seen])`, { timeout: 5000 });
    expect(await p.page.$eval(pressed, (el) => el.classList.contains("digit-flash-active"))).toBe(true);
    expect(p.errors).toEqual([]);
  });
});

describe("window picker", () => {
  const hostile = "<img src=x onerror=alert(1)>";
  const titles = ["alpha", hostile, "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu"];
  const editing = () =>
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
      { open_windows: titles.map((t, i) => openWindow(200 + i, `App${String(i).padStart(2, "0")}`, t)) },
      false,
    );

  async function pickerOpen() {
    const core = coreFor(editing());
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
});
