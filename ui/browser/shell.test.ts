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
