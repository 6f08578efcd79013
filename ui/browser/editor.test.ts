import { afterAll, beforeAll, describe, expect, it } from "vitest";

import type { Layer, Screen, Section, Snapshot } from "../src/overlay/types";
import { layer, screen, section, snapshot } from "../test/fixtures";
import { FakeCore, type OpenedPage, startBrowser, type TestBrowser } from "./harness";

let browser: TestBrowser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(() => browser.close());

// The display fills the 1280 × 800 page, so page pixels and points agree.
const DISPLAY = { x: 0, y: 0, width: 1280, height: 800 };

// A fake core with a workspace of one screen that the editor's commands really change, so every
// reload draws what the core now holds. `refuse` names commands (or "cmd:templateId") to reject.
class Desk {
  readonly core: FakeCore;
  presets = [{ id: "preset-1", name: "Morning", created_at: 1 }];
  refuse = new Map<string, string>();
  hold: Promise<void> | null = null;
  private readonly snap: Snapshot;

  constructor(layers: Layer[], over: Partial<Snapshot> = {}) {
    this.snap = snapshot([screen(0, layers, DISPLAY)], over);
    this.core = new FakeCore((cmd, args) => this.answer(cmd, args));
  }

  get screen(): Screen {
    return this.snap.workspace.screens[0];
  }

  private get sections(): Section[] {
    return this.screen.layers[this.screen.active_layer].sections;
  }

  private async answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const refusal = this.refuse.get(cmd) ?? this.refuse.get(`${cmd}:${String(args.templateId)}`);
    if (refusal) throw new Error(refusal);
    const s = this.sections.find((x) => x.id === args.sectionId);
    switch (cmd) {
      case "get_workspace_snapshot":
        return structuredClone(this.snap);
      case "ws_get_workspace_state":
        return { workspace: structuredClone(this.snap.workspace) };
      case "get_prefs":
        return { coach_seen: [] };
      case "ws_set_section_frame":
        if (s) Object.assign(s, { x: args.x, y: args.y, width: args.width, height: args.height });
        return { ok: true };
      case "ws_split_section": {
        if (!s) throw new Error("Section not found");
        const vertical = args.axis === "vertical";
        const half = vertical ? { width: s.width / 2 } : { height: s.height / 2 };
        Object.assign(s, half);
        const at = vertical ? { x: s.x + s.width } : { y: s.y + s.height };
        this.sections.push(section(this.sections.length + 1, { ...s, id: `${s.id}-b`, apps: [], ...at }));
        return { ok: true };
      }
      case "ws_switch_layer":
        this.screen.active_layer = Number(args.layerIndex);
        return { ok: true };
      case "ws_rename_layer":
        this.screen.layers[Number(args.layerIndex)].name = String(args.name);
        return { ok: true };
      case "ws_add_layer":
        await this.hold;
        this.screen.layers.push(layer(`Layer ${this.screen.layers.length + 1}`, [section(1, DISPLAY)]));
        return { ok: true };
      case "ws_list_presets":
        return { presets: this.presets };
      case "ws_save_preset":
        this.presets = [...this.presets, { id: `preset-${this.presets.length + 1}`, name: String(args.name), created_at: 2 }];
        return { ok: true };
      default:
        return null;
    }
  }

  argsOf(cmd: string): Record<string, unknown>[] {
    return this.core.callsOf(cmd).map((c) => c.args);
  }
}

async function openEditor(desk: Desk): Promise<OpenedPage> {
  const p = await browser.open("overlay-0", desk.core);
  await expect.poll(() => desk.core.callsOf("ack_overlay_listeners_ready").length).toBe(1);
  await desk.core.emit("trigger_overlay", { mode: "edit_layout" });
  await p.page.waitForSelector("[data-mode=EDIT_LAYOUT] .edit-layout-grid");
  await expect.poll(() => desk.core.callsOf("ws_list_presets").length).toBe(1);
  return p;
}

const mode = (p: OpenedPage) => p.page.getAttribute("[data-page=overlay]", "data-mode");
const status = (p: OpenedPage) => p.page.locator("[role=status]").textContent({ timeout: 5000 });
const frame = (p: OpenedPage, id: string) =>
  p.page.$eval(`[data-section="${id}"]`, (el) => {
    const r = el.getBoundingClientRect();
    return [r.x, r.y, r.width, r.height];
  });
const tiles = (p: OpenedPage) => p.page.$$eval("[data-section]", (els) => els.map((el) => el.getAttribute("data-section")));
const deleteButtons = (p: OpenedPage, scope = "") => p.page.locator(`${scope} [aria-label="Delete section"]`);

// For each button in `scope` that is offered (not hidden), by its name: whether a click at its
// centre reaches it, or what is drawn over it there; and whether it lies over a tile's own text.
const buttonsReached = (p: OpenedPage, scope: string) =>
  p.page.evaluate((sel) => {
    const meet = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    // A tile's text: its key and every element of it with text of its own, outside the edge buttons.
    const ownText = (el: Element) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent?.trim());
    const text = [...document.querySelectorAll("[data-section] *")]
      .filter((el) => !el.closest("[data-edge]") && (el.hasAttribute("data-keep-clear") || ownText(el)))
      .map((el) => el.getBoundingClientRect());
    return [...document.querySelectorAll<HTMLElement>(`${sel} button`)]
      .filter((b) => getComputedStyle(b).visibility === "visible")
      .map((b) => {
        const r = b.getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        const name = `${b.closest<HTMLElement>("[data-edge]")?.dataset.edge ?? ""} ${b.getAttribute("aria-label") ?? b.title ?? b.textContent}`.trim();
        const reached = top && b.contains(top) ? "reached" : `covered by ${top?.outerHTML.slice(0, 60) ?? "nothing"}`;
        return `${name}: ${reached}${text.some((t) => meet(t, r)) ? ", over a tile's text" : ""}`;
      });
  }, scope);
const centreOf = (p: OpenedPage, selector: string) =>
  p.page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2] as const;
  });

const twoColumns = () => [
  layer("Main", [section(1, { width: 640, height: 800 }), section(2, { x: 640, width: 640, height: 800 })]),
  layer("Second", [section(1, { id: "second-1", ...DISPLAY })]),
];

describe("dragging a divider", () => {
  it("moves the tiles while dragging, stops at the minimum, then commits each changed frame and shows Resized", async () => {
    const desk = new Desk(twoColumns());
    const p = await openEditor(desk);
    expect(await p.page.locator("[data-divider=vertical]").count()).toBe(1);
    expect(await p.page.locator("[data-divider=horizontal]").count()).toBe(0);

    await p.page.mouse.move(640, 400);
    await p.page.mouse.down();
    await p.page.mouse.move(940, 420, { steps: 4 });
    expect(await frame(p, "sec-1")).toEqual([0, 0, 940, 800]);
    expect(await frame(p, "sec-2")).toEqual([940, 0, 340, 800]);
    expect(await p.page.textContent("text=/Drag dividers to resize/")).toContain(" · resizing…");
    expect(desk.argsOf("ws_set_section_frame")).toEqual([]);

    await p.page.mouse.move(1275, 400, { steps: 4 });
    await p.page.mouse.up();
    expect(await status(p)).toBe("Resized");
    expect(desk.argsOf("ws_set_section_frame")).toEqual([
      { sectionId: "sec-1", x: 0, y: 0, width: 1200, height: 800 },
      { sectionId: "sec-2", x: 1200, y: 0, width: 80, height: 800 },
    ]);
    expect(await frame(p, "sec-2")).toEqual([1200, 0, 80, 800]);
    expect(await p.page.textContent("text=/Drag dividers to resize/")).not.toContain("resizing");
    // The press and the release never reached a tile: no window picker opened.
    expect(await mode(p)).toBe("EDIT_LAYOUT");
    expect([p.errors, p.dialogs]).toEqual([[], []]);
  });

  it("commits nothing for a press that barely moves, and only reloads", async () => {
    const desk = new Desk(twoColumns());
    const p = await openEditor(desk);
    const reloads = desk.core.callsOf("ws_get_workspace_state").length;
    await p.page.mouse.move(640, 400);
    await p.page.mouse.down();
    await p.page.mouse.move(641, 401);
    await p.page.mouse.up();
    await expect.poll(() => desk.core.callsOf("ws_get_workspace_state").length).toBe(reloads + 1);
    expect(desk.argsOf("ws_set_section_frame")).toEqual([]);
    expect(await frame(p, "sec-1")).toEqual([0, 0, 640, 800]);
    expect(await p.page.locator("[role=status]").count()).toBe(0);
    expect(await mode(p)).toBe("EDIT_LAYOUT");
  });
});

describe("edge affordances", () => {
  // One section clear of the toolbar, so the top edge's "+" can be reached too.
  const single = () => [layer("Main", [section(1, { x: 0, y: 120, width: 1280, height: 680 })])];

  it.each([
    ["left", "Add column", "vertical"],
    ["right", "Add column", "vertical"],
    ["top", "Add row", "horizontal"],
    ["bottom", "Add row", "horizontal"],
  ])("a single section offers no − and its %s edge's + splits it", async (side, title, axis) => {
    const desk = new Desk(single());
    const p = await openEditor(desk);
    expect(await p.page.locator("[data-section=sec-1] [data-edge] button").count()).toBe(4);
    expect(await deleteButtons(p).count()).toBe(0);

    await p.page.hover("[data-section=sec-1]");
    const plus = p.page.locator(`[data-section=sec-1] [data-edge=${side}] button`);
    expect(await plus.getAttribute("title")).toBe(title);
    await plus.click();
    expect(await status(p)).toBe(`Split ${axis}`);
    expect(desk.argsOf("ws_split_section")).toEqual([{ sectionId: "sec-1", axis }]);
    expect(await tiles(p)).toEqual(["sec-1", "sec-1-b"]);
    // The press on the group never reached the tile.
    expect(await mode(p)).toBe("EDIT_LAYOUT");
    expect(p.errors).toEqual([]);
  });

  it("offers − only towards a neighbour and deletes the section", async () => {
    const desk = new Desk(twoColumns());
    const p = await openEditor(desk);
    expect(await deleteButtons(p, "[data-section=sec-1] [data-edge=right]").count()).toBe(1);
    expect(await deleteButtons(p, "[data-section=sec-2] [data-edge=left]").count()).toBe(1);
    expect(await deleteButtons(p).count()).toBe(2);

    await p.page.hover("[data-section=sec-2]");
    await deleteButtons(p, "[data-section=sec-2] [data-edge=left]").click();
    expect(await status(p)).toBe("Deleted — neighbor expanded");
    expect(desk.argsOf("ws_delete_section")).toEqual([{ sectionId: "sec-2" }]);
    expect(await mode(p)).toBe("EDIT_LAYOUT");
  });
});

describe("what lies over the tiles", () => {
  const threeColumns = () => [layer("Main", [section(1, { width: 427, height: 800 }), section(2, { x: 427, width: 427, height: 800 }), section(3, { x: 854, width: 426, height: 800 })])];
  const ungranted = { accessibility_trusted: false };

  it("leaves every toolbar control clickable under the Accessibility error, and a template click applies", async () => {
    const desk = new Desk(threeColumns(), ungranted);
    const p = await openEditor(desk);
    await p.page.waitForSelector(".error-line:has-text('Grant Accessibility permission')");
    const names = await p.page.locator("[role=toolbar] button").evaluateAll((els) => els.map((b) => b.getAttribute("aria-label") ?? (b as HTMLElement).title ?? b.textContent));
    expect(await buttonsReached(p, "[role=toolbar]")).toEqual(names.map((n) => `${n}: reached`));

    // A click where the user sees "2 rows", as a user clicks: at a point, on whatever is drawn there.
    const [x, y] = await centreOf(p, "[data-template=rows_2]");
    await p.page.mouse.click(x, y);
    await expect.poll(() => desk.argsOf("ws_apply_section_template")).toEqual([{ screenId: "screen-0", layerIndex: 0, templateId: "rows_2" }]);
    expect(p.errors).toEqual([]);
  });

  // A 143 px high tile at the bottom right, beside a tall one under the toolbar's middle.
  const shortTile = () => [layer("Main", [section(1, { width: 640, height: 800 }), section(2, { x: 640, width: 640, height: 657 }), section(3, { x: 640, y: 657, width: 640, height: 143 })])];
  const sides = (tile: string[]) => tile.map((b) => `${b}: reached`);
  const column = sides(["top Add row", "right Add column", "right Delete section", "bottom Add row", "left Add column", "left Delete section"]);

  it.each([
    ["three columns", threeColumns, {}, "sec-2", column],
    ["three columns under the Accessibility error", threeColumns, ungranted, "sec-2", column],
    ["a 143 px high tile", shortTile, {}, "sec-3", sides(["top Add row", "top Delete section", "right Add column", "bottom Add row", "left Add column", "left Delete section"])],
  ] as const)("keeps the hovered tile's edge buttons where a click reaches them, off its text: %s", async (_, layers, over, tile, expected) => {
    const desk = new Desk(layers(), over);
    const p = await openEditor(desk);
    if (over === ungranted) await p.page.waitForSelector(".error-line");
    await p.page.hover(`[data-section=${tile}]`);
    await expect.poll(() => buttonsReached(p, `[data-section=${tile}]`)).toEqual(expected);

    // The top edge's "+", clicked where it is seen, splits the tile and applies no template.
    const [x, y] = await centreOf(p, `[data-section=${tile}] [data-edge=top] button[title='Add row']`);
    await p.page.mouse.click(x, y);
    await expect.poll(() => desk.argsOf("ws_split_section")).toEqual([{ sectionId: tile, axis: "horizontal" }]);
    expect(desk.argsOf("ws_apply_section_template")).toEqual([]);
    expect(p.errors).toEqual([]);
  });
});

describe("toolbar", () => {
  const chip = (p: OpenedPage, n: number) => p.page.locator("[role=toolbar] button", { hasText: new RegExp(`^${n}$`) });

  it("switches, renames and adds layers, adding one at a time", async () => {
    const desk = new Desk(twoColumns());
    const p = await openEditor(desk);
    expect(await p.page.locator("[role=toolbar] [aria-pressed]").evaluateAll((els) => els.map((e) => e.getAttribute("aria-pressed")))).toEqual(["true", "false"]);

    await chip(p, 2).click();
    await expect.poll(() => tiles(p)).toEqual(["second-1"]);
    expect(await chip(p, 2).getAttribute("aria-pressed")).toBe("true");
    expect(desk.argsOf("ws_switch_layer")).toEqual([{ screenId: "screen-0", layerIndex: 1, raise: true }]);

    p.answerPrompt = (question, prefill) => (question === "Layer name" ? `${prefill} renamed` : null);
    await chip(p, 1).dblclick();
    await expect.poll(() => desk.argsOf("ws_rename_layer")).toEqual([{ screenId: "screen-0", layerIndex: 0, name: "Main renamed" }]);
    await expect.poll(() => chip(p, 1).getAttribute("title")).toBe("Main renamed");

    // The core holds the first add: a second click meanwhile adds nothing.
    let release = () => {};
    desk.hold = new Promise((resolve) => (release = resolve));
    const add = p.page.locator("[role=toolbar] button[title='Add layer']");
    await add.click();
    expect(await status(p)).toBe("Adding layer…");
    await add.click();
    release();
    expect(await p.page.locator("[role=status]", { hasText: "added" }).textContent()).toBe("Layer 3 added");
    expect(desk.argsOf("ws_add_layer")).toEqual([{ screenId: "screen-0", name: null }]);
    expect(await chip(p, 3).count()).toBe(1);
    expect([p.errors, p.dialogs]).toEqual([[], ["Layer name"]]);
  });

  it("offers the eight templates in order and applies one to the active layer, showing a refusal", async () => {
    const desk = new Desk(twoColumns());
    desk.refuse.set("ws_apply_section_template:columns_4", "Section would be smaller than 80 × 80 points");
    const p = await openEditor(desk);
    const labels = await p.page.locator("[data-template]").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
    expect(labels).toEqual(["2 columns", "3 columns", "4 columns", "2 rows", "3 rows", "Main left + stack right", "Stack left + main right", "2×2 quad"]);

    await chip(p, 2).click();
    await expect.poll(() => tiles(p)).toEqual(["second-1"]);
    await p.page.click("[data-template=quad]");
    await expect.poll(() => desk.argsOf("ws_apply_section_template")).toEqual([{ screenId: "screen-0", layerIndex: 1, templateId: "quad" }]);
    await p.page.click("[data-template=columns_4]");
    expect(await status(p)).toBe("Section would be smaller than 80 × 80 points");
    expect(p.errors).toEqual([]);
  });

  it("saves the current layout as a preset and applies a stored one", async () => {
    const desk = new Desk(twoColumns());
    const p = await openEditor(desk);
    const entries = () => p.page.locator("[role=menuitem]").allTextContents();
    await p.page.click("text=Presets");
    expect(await entries()).toEqual(["Save Current…", "Morning"]);

    p.answerPrompt = (question, prefill) => (question === "Preset name" ? prefill : null);
    await p.page.click("text=Save Current…");
    await expect.poll(entries).toEqual(["Save Current…", "Morning", "Desk"]);
    expect(desk.argsOf("ws_save_preset")).toEqual([{ name: "Desk" }]);

    const reloads = desk.core.callsOf("ws_get_workspace_state").length;
    await p.page.click("[role=menuitem] >> text=Morning");
    await expect.poll(() => desk.core.callsOf("ws_get_workspace_state").length).toBe(reloads + 1);
    expect(desk.argsOf("ws_apply_preset")).toEqual([{ presetId: "preset-1" }]);
    expect(await p.page.locator("[role=menu]").count()).toBe(0);
    expect([p.errors, p.dialogs]).toEqual([[], ["Preset name"]]);
  });
});

describe("coach tips in the editor", () => {
  it("records the tip that Got it puts away, and keeps the next one off the toolbar, its hint and its status", async () => {
    const desk = new Desk([layer("Main", [section(1, { y: 200, width: 640, height: 600 }), section(2, { x: 640, y: 200, width: 640, height: 600 })])]);
    desk.refuse.set("ws_apply_section_template:columns_4", "Section would be smaller than 80 × 80 points");
    const p = await openEditor(desk);
    const tip = (title: string) => p.page.getByRole("dialog", { name: title });

    await tip("Assign a section").getByRole("button", { name: "Got it" }).click();
    await expect.poll(() => desk.argsOf("mark_coach_step_seen")).toEqual([{ stepId: "edit_sections" }]);
    expect(await tip("Assign a section").count()).toBe(0);

    // The layers tip is placed where the hint pill is, 72 px down, and where the status of a
    // refused change appears under it.
    const covered = () =>
      p.page.evaluate(() => {
        const meet = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        const tipBox = document.querySelector("[role=dialog]")!.getBoundingClientRect();
        const hint = [...document.querySelectorAll("div")].find((el) => el.firstChild?.textContent?.startsWith("Drag dividers"));
        const parts = { toolbar: document.querySelector("[role=toolbar]"), hint, status: document.querySelector("[role=status]") };
        return Object.entries(parts).flatMap(([name, el]) => (el && meet(tipBox, el.getBoundingClientRect()) ? [name] : []));
      });
    await tip("Layers (optional)").waitFor();
    await expect.poll(covered).toEqual([]);
    await p.page.click("[data-template=columns_4]");
    expect(await status(p)).toBe("Section would be smaller than 80 × 80 points");
    await expect.poll(covered).toEqual([]);
    expect(p.errors).toEqual([]);
  });
});
