import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { layer, screen, section, snapshot } from "../test/fixtures";
import { FakeCore, type OpenedPage, startBrowser, type TestBrowser } from "./harness";

let browser: TestBrowser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(() => browser.close());

interface Preset {
  id: string;
  name: string;
  created_at: number;
}

const TOOLS = ["get_workspace_state", "teleport_window", "delete_preset"];

// A core that keeps presets the way the program does; `refuse` names commands it rejects, with
// the text to reject them with.
function settingsCore(presets: Preset[], refuse: Record<string, string> = {}): FakeCore {
  let next = presets.length + 1;
  const core: FakeCore = new FakeCore((cmd, args) => {
    if (cmd in refuse) throw new Error(refuse[cmd]);
    switch (cmd) {
      case "ws_list_presets":
        return { ok: true, presets };
      case "ws_parity_tools":
        return TOOLS;
      case "ws_save_preset": {
        const preset = { id: `p${next++}`, name: String(args.name), created_at: 0 };
        presets.push(preset);
        return { ok: true, preset };
      }
      case "ws_rename_preset": {
        const preset = presets.find((p) => p.id === args.presetId);
        if (!preset) throw new Error(`Unknown preset_id ${String(args.presetId)}`);
        preset.name = String(args.name);
        return { ok: true, preset };
      }
      case "get_workspace_snapshot":
        return snapshot([screen(0, [layer("Main", [section(1), section(2, { x: 960, width: 960 })])])]);
      case "get_prefs":
        return { coach_seen: [] };
      // The program shows the overlay and sends its pages the trigger, numbered.
      case "open_layout_editor":
        return core.emit("trigger_overlay", { mode: "edit_layout", delivery: 1 });
      default:
        return { ok: true };
    }
  });
  return core;
}

async function openSettings(core: FakeCore): Promise<OpenedPage> {
  const p = await browser.open("settings", core);
  await expect.poll(() => core.callsOf("ws_parity_tools").length).toBe(1);
  return p;
}

const status = (p: OpenedPage) => p.page.textContent("[role=status]");
const button = (p: OpenedPage, name: string) => p.page.getByRole("button", { name, exact: true });
const presetNames = (p: OpenedPage) => p.page.locator(".settings-preset-name").allTextContents();

async function showTab(p: OpenedPage, title: string): Promise<void> {
  await button(p, title).click();
}

describe("settings tabs", () => {
  it("start on Edit, switch with the segmented control and keep one segment pressed", async () => {
    const core = settingsCore([]);
    const p = await openSettings(core);
    expect(await p.page.textContent(".settings-title")).toBe("Settings");
    expect(await p.page.locator(".settings-segment").allTextContents()).toEqual(["Edit", "Presets", "Permissions", "Shortcuts"]);
    const shown: [string | null, string[]][] = [];
    for (const title of ["Edit", "Presets", "Permissions", "Shortcuts"]) {
      await showTab(p, title);
      const panel = await p.page.getAttribute("[data-tab-panel]", "data-tab-panel");
      const pressed = await p.page.locator(".settings-segment[aria-pressed=true]").allTextContents();
      shown.push([panel, pressed]);
    }
    expect(shown).toEqual([
      ["edit", ["Edit"]],
      ["presets", ["Presets"]],
      ["permissions", ["Permissions"]],
      ["shortcuts", ["Shortcuts"]],
    ]);
    expect(await status(p)).toBe(" ");
    expect([p.errors, p.dialogs]).toEqual([[], []]);
  });

  it("Shortcuts lists the tools in the order received, — for a tool it does not know, and the MCP endpoint", async () => {
    const p = await openSettings(settingsCore([]));
    await showTab(p, "Shortcuts");
    // The tool list is the answer of a command: drawn once it has come.
    await p.page.locator(".settings-parity-row").nth(2).waitFor();
    expect(await p.page.textContent("[data-tab-panel=shortcuts]")).toContain("MCP ↔ UI Parity (3 tools)");
    const rows = await p.page.locator(".settings-parity-row").evaluateAll((els) =>
      els.map((el) => [...el.children].map((c) => c.textContent)),
    );
    expect(rows).toEqual([
      ["get_workspace_state", "Settings refresh / Edit Layout load"],
      ["teleport_window", "—"],
      ["delete_preset", "Presets → Delete"],
    ]);
    expect(await p.page.textContent("[data-endpoint]")).toBe("http://127.0.0.1:3025/mcp");
    expect(p.errors).toEqual([]);
  });
});

describe("presets", () => {
  it("say so when there are none", async () => {
    const p = await openSettings(settingsCore([]));
    await showTab(p, "Presets");
    expect(await p.page.textContent("[data-empty=presets]")).toBe("No presets yet.");
    expect(await p.page.locator(".settings-preset").count()).toBe(0);
  });

  it("saved with an empty name are saved as Untitled and listed at once", async () => {
    const core = settingsCore([]);
    const p = await openSettings(core);
    await showTab(p, "Presets");
    const field = p.page.getByPlaceholder("Preset name");
    expect(await field.inputValue()).toBe("My layout");
    await field.fill("");
    await button(p, "Save Current").click();
    await expect.poll(() => status(p)).toBe("Save preset — ok");
    expect(core.callsOf("ws_save_preset").map((c) => c.args)).toEqual([{ name: "Untitled" }]);
    await expect.poll(() => presetNames(p)).toEqual(["Untitled"]);
  });

  it("that cannot be applied show the label and the core's text exactly", async () => {
    const core = settingsCore([{ id: "p1", name: "<b>Desk</b>", created_at: 0 }], { ws_apply_preset: "Unknown preset_id p1" });
    const p = await openSettings(core);
    await showTab(p, "Presets");
    await expect.poll(() => presetNames(p)).toEqual(["<b>Desk</b>"]);
    await button(p, "Apply").click();
    await expect.poll(() => status(p)).toBe("Apply preset failed: Unknown preset_id p1");
    expect(core.callsOf("ws_apply_preset").map((c) => c.args)).toEqual([{ presetId: "p1" }]);
    expect(p.errors).toEqual([]);
  });

  it("are renamed through the prompt; a cancelled or empty prompt does nothing", async () => {
    const core = settingsCore([{ id: "p1", name: "Desk", created_at: 0 }]);
    const p = await openSettings(core);
    await showTab(p, "Presets");
    const asked: string[][] = [];
    const answers: (string | null)[] = [null, "", "Desk 2"];
    p.answerPrompt = (message, prefilled) => {
      asked.push([message, prefilled]);
      return answers.shift() ?? null;
    };
    for (let i = 0; i < 2; i++) await button(p, "Rename").click();
    await expect.poll(() => asked.length).toBe(2);
    expect(core.callsOf("ws_rename_preset")).toEqual([]);
    expect(await status(p)).toBe(" ");

    await button(p, "Rename").click();
    await expect.poll(() => status(p)).toBe("Rename preset — ok");
    expect(asked).toEqual([
      ["Rename preset", "Desk"],
      ["Rename preset", "Desk"],
      ["Rename preset", "Desk"],
    ]);
    expect(core.callsOf("ws_rename_preset").map((c) => c.args)).toEqual([{ presetId: "p1", name: "Desk 2" }]);
    await expect.poll(() => presetNames(p)).toEqual(["Desk 2"]);
  });
});

describe("edit tab", () => {
  it("opens the editor on every overlay, and Done sends the overlay pages out of their mode", async () => {
    const core = settingsCore([]);
    const overlay = await browser.open("overlay-0", core);
    await expect.poll(() => core.callsOf("ack_overlay_listeners_ready").length).toBe(1);
    const settings = await openSettings(core);
    const mode = () => overlay.page.getAttribute("[data-page=overlay]", "data-mode");

    await settings.page.getByRole("button", { name: "Edit Layout on Displays" }).click();
    await expect.poll(() => status(settings)).toBe("Edit layout on displays — ok");
    const fromSettings = (cmd: string) => core.callsOf(cmd).filter((c) => c.label === "settings");
    expect(fromSettings("open_layout_editor")).toHaveLength(1);
    await expect.poll(mode).toBe("EDIT_LAYOUT");

    await button(settings, "Done / Hide Overlay").click();
    await expect.poll(() => status(settings)).toBe("Hide overlay — ok");
    expect(fromSettings("hide_overlay")).toHaveLength(1);
    await expect.poll(mode).toBe("IDLE");
    expect([settings.errors, overlay.errors]).toEqual([[], []]);
  });
});
