import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { FakeCore, type OpenedPage, startBrowser, type TestBrowser } from "./harness";

let browser: TestBrowser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(() => browser.close());

const token = (p: OpenedPage, name: string) =>
  p.page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
const theme = (p: OpenedPage) =>
  p.page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.style.colorScheme]);

describe("route by window label", () => {
  it.each([
    ["overlay-2", "2"],
    ["overlay-0", "0"],
    ["overlay-x", "0"],
    ["overlay--1", "0"],
    ["onboarding", "0"],
  ])("%s draws the overlay of display %s", async (label, display) => {
    const p = await browser.open(label, new FakeCore());
    await p.page.waitForSelector(`[data-page=overlay][data-display="${display}"]`);
    expect(p.errors).toEqual([]);
  });

  it("settings draws the settings page on the window background", async () => {
    const p = await browser.open("settings", new FakeCore());
    await p.page.waitForSelector("[data-page=settings]");
    expect(await p.page.locator("[data-page=overlay]").count()).toBe(0);
    const painted = await p.page.evaluate(() => [
      document.body.classList.contains("settings-window"),
      getComputedStyle(document.body).backgroundColor,
    ]);
    expect(painted).toEqual([true, "rgb(245, 245, 247)"]);
    expect(p.errors).toEqual([]);
  });
});

describe("theme", () => {
  it("takes the window's theme, follows its changes and ignores other payloads", async () => {
    const core = new FakeCore((cmd) => (cmd === "shell:theme" ? "light" : null));
    const p = await browser.open("overlay-0", core, { colorScheme: "dark" });
    await p.page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    expect(await token(p, "--mac-accent")).toBe("#007aff");
    expect(await token(p, "--mac-window-bg")).toBe("#f5f5f7");

    await core.emit("shell:theme-changed", "dark");
    expect(await theme(p)).toEqual(["dark", "dark"]);
    expect(await token(p, "--mac-accent")).toBe("#0a84ff");
    expect(await token(p, "--mac-danger-text")).toBe("#ff8a80");

    await core.emit("shell:theme-changed", "sepia");
    expect(await theme(p)).toEqual(["dark", "dark"]);
    expect(p.errors).toEqual([]);
  });

  it("keeps the system's preference when the window cannot tell its theme", async () => {
    const core = new FakeCore((cmd) => {
      if (cmd === "shell:theme") throw new Error("Command shell:theme not found");
      return null;
    });
    const p = await browser.open("settings", core, { colorScheme: "dark" });
    await p.page.waitForSelector("[data-page=settings]");
    await expect.poll(() => core.callsOf("shell:theme").length).toBe(1);
    expect(await theme(p)).toEqual(["dark", "dark"]);
    expect(await token(p, "--mac-accent")).toBe("#0a84ff");
  });
});

describe("style tokens", () => {
  // Every token in both themes; null where any value will do, else the colour (or length) that
  // the browser computes from it.
  const TOKENS: [string, string | null, string | null][] = [
    ["window-bg", "rgb(245, 245, 247)", "rgb(28, 28, 30)"],
    ["label", "rgba(0, 0, 0, 0.85)", "rgba(255, 255, 255, 0.92)"],
    ["secondary", "rgba(0, 0, 0, 0.55)", "rgba(255, 255, 255, 0.55)"],
    ["tertiary", null, null],
    ["separator", null, null],
    ["fill", null, null],
    ["fill-hover", null, null],
    ["material", null, null],
    ["material-elevated", null, null],
    ["scrim", "rgba(0, 0, 0, 0.14)", "rgba(0, 0, 0, 0.22)"],
    ["toolbar-bg", null, null],
    ["toolbar-shadow", null, null],
    ["accent", "rgb(0, 122, 255)", "rgb(10, 132, 255)"],
    ["accent-pressed", "rgb(0, 102, 214)", "rgb(64, 156, 255)"],
    ["accent-soft", "rgba(0, 122, 255, 0.14)", "rgba(10, 132, 255, 0.28)"],
    ["accent-ring", "rgba(0, 122, 255, 0.35)", "rgba(10, 132, 255, 0.35)"],
    ["on-accent", null, null],
    ["danger", "rgb(255, 59, 48)", "rgb(255, 69, 58)"],
    ["danger-bg", null, null],
    ["danger-border", null, null],
    ["danger-text", "rgb(215, 0, 21)", "rgb(255, 138, 128)"],
    ["success", "rgb(52, 199, 89)", "rgb(48, 209, 88)"],
    ["key-bg", null, null],
    ["key-border", null, null],
    ["key-text", null, null],
    ["key-inset", null, null],
    ["affordance-bg", null, null],
    ["affordance-border", null, null],
    ["affordance-fg", null, null],
    ["section-tile-bg", "rgba(255, 255, 255, 0.52)", "rgba(255, 255, 255, 0.1)"],
    ["section-tile-border", null, null],
    ["banner-bg", "rgba(255, 255, 255, 0.55)", "rgba(0, 0, 0, 0.28)"],
    ["chip-muted", null, null],
    ["seg-bg", null, null],
    ["seg-active-bg", null, null],
    ["dot-idle", null, null],
    ["dot-idle-hover", null, null],
    ["radius-sm", "6px", "6px"],
    ["radius", "10px", "10px"],
    ["radius-lg", "14px", "14px"],
    ["shadow", null, null],
    ["resize-line", null, null],
    ["resize-line-hover", null, null],
    ["template-well", null, null],
    ["template-cell", null, null],
    ["template-cell-hover", null, null],
    ["text-emboss", null, null],
    ["text-emboss-strong", null, null],
    ["text-emboss-on-accent", null, null],
  ];

  // Each token as a colour where the table names one (radii as they are written), else its text.
  const computed = (p: OpenedPage) =>
    p.page.evaluate((names) => {
      const probe = document.createElement("div");
      document.body.append(probe);
      const values = names.map((n) => {
        const raw = getComputedStyle(document.documentElement).getPropertyValue(`--mac-${n}`).trim();
        if (raw === "" || n.startsWith("radius")) return raw;
        probe.style.color = "";
        probe.style.color = `var(--mac-${n})`;
        const colour = getComputedStyle(probe).color;
        return probe.style.color && colour !== "" ? colour : raw;
      });
      probe.remove();
      return values;
    }, TOKENS.map(([n]) => n));

  it("defines all 49 in both themes with the telling values", async () => {
    expect(TOKENS.length).toBe(49);
    const core = new FakeCore((cmd) => (cmd === "shell:theme" ? "light" : null));
    const p = await browser.open("overlay-0", core);
    await p.page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    const expected = (column: 1 | 2, got: string[]) => TOKENS.map((t, i) => t[column] ?? (got[i] === "" ? "(undefined)" : got[i]));
    const light = await computed(p);
    expect(light).toEqual(expected(1, light));
    await core.emit("shell:theme-changed", "dark");
    const dark = await computed(p);
    expect(dark).toEqual(expected(2, dark));
    expect(p.errors).toEqual([]);
  });
});
