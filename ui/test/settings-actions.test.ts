import { afterEach, describe, expect, it } from "vitest";

import { setTransport } from "../src/bridge";
import type { PresetSummary } from "../src/editor/model";
import { type Ask, presetTime, type SettingsActions, settingsActions } from "../src/settings/actions";
import { parityLocations, parityPlace, toolNames } from "../src/settings/parity";
import { installFakeTransport } from "./fake-transport";

afterEach(() => setTransport(null));

const desk: PresetSummary = { id: "p1", name: "Desk", created_at: 0 };
const LIST = { ok: true, presets: [desk] };
const TOOLS = ["get_workspace_state", "focus_app"];

// The core answering the two lists, `fail` rejecting the command it names with its text.
function core(fail: Record<string, string> = {}) {
  return installFakeTransport((cmd) => {
    if (cmd in fail) throw new Error(fail[cmd]);
    if (cmd === "ws_list_presets") return LIST;
    if (cmd === "ws_parity_tools") return TOOLS;
    return { ok: true };
  });
}

// A page that records what it was told to show.
function page(ask: Ask = () => null) {
  const seen = { presets: [] as PresetSummary[][], tools: [] as string[][], status: [] as string[] };
  const actions = settingsActions(
    { setPresets: (p) => seen.presets.push(p), setTools: (t) => seen.tools.push(t), setStatus: (s) => seen.status.push(s) },
    ask,
  );
  return { seen, actions };
}

const REFRESH = [
  ["ws_list_presets", {}],
  ["ws_parity_tools", {}],
];

describe("refresh", () => {
  it("stores the presets, then the tool names, and leaves the status alone", async () => {
    const t = core();
    const { seen, actions } = page();
    await actions.refresh();
    expect(t.calls).toEqual(REFRESH);
    expect(seen).toEqual({ presets: [[desk]], tools: [TOOLS], status: [] });
  });

  it("takes a reply without a list as no presets", async () => {
    installFakeTransport((cmd) => (cmd === "ws_list_presets" ? { ok: true } : null));
    const { seen, actions } = page();
    await actions.refresh();
    expect(seen).toEqual({ presets: [[]], tools: [[]], status: [] });
  });

  it("shows the failure itself; presets read before it stay", async () => {
    core({ ws_parity_tools: "parse presets: unexpected end" });
    const { seen, actions } = page();
    await actions.refresh();
    expect(seen).toEqual({ presets: [[desk]], tools: [], status: ["parse presets: unexpected end"] });
  });
});

describe("labelled actions", () => {
  const cases: [string, (a: SettingsActions) => Promise<void>, string, [string, Record<string, unknown>][]][] = [
    ["Save Current", (a) => a.save("Desk"), "Save preset", [["ws_save_preset", { name: "Desk" }]]],
    ["Save Current with no name", (a) => a.save(""), "Save preset", [["ws_save_preset", { name: "Untitled" }]]],
    ["Apply", (a) => a.apply(desk), "Apply preset", [["ws_apply_preset", { presetId: "p1" }]]],
    ["Delete, without asking", (a) => a.remove(desk), "Delete preset", [["ws_delete_preset", { presetId: "p1" }]]],
    [
      "Edit Layout on Displays",
      (a) => a.editLayout(),
      "Edit layout on displays",
      [["open_layout_editor", {}]],
    ],
    [
      "Done / Hide Overlay, which also sends the overlay pages out of their mode",
      (a) => a.hideOverlay(),
      "Hide overlay",
      [
        ["hide_overlay", {}],
        ["shell:emit", { event: "overlay_hide", payload: null }],
      ],
    ],
  ];

  it.each(cases)("%s: runs, refreshes, reports ok", async (_, act, label, calls) => {
    const t = core();
    const { seen, actions } = page();
    await act(actions);
    expect(t.calls).toEqual([...calls, ...REFRESH]);
    expect(seen.status).toEqual([`${label}…`, `${label} — ok`]);
    expect(seen.presets).toEqual([[desk]]);
  });

  it.each([
    ["ws_apply_preset", (a: SettingsActions) => a.apply(desk), "Apply preset failed: Unknown preset_id p1"],
    ["open_layout_editor", (a: SettingsActions) => a.editLayout(), "Edit layout on displays failed: Unknown preset_id p1"],
    ["hide_overlay", (a: SettingsActions) => a.hideOverlay(), "Hide overlay failed: Unknown preset_id p1"],
  ])("a refusal of %s shows the label and the core's text, and goes no further", async (cmd, act, text) => {
    const t = core({ [cmd]: "Unknown preset_id p1" });
    const { seen, actions } = page();
    await act(actions);
    expect(t.calls.map(([c]) => c)).toEqual([cmd]);
    expect(seen.status.at(-1)).toBe(text);
    expect(seen.presets).toEqual([]);
  });
});

describe("rename", () => {
  it("asks first, pre-filled with the name, then renames to the answer", async () => {
    const t = core();
    const questions: string[][] = [];
    const { seen, actions } = page((q, initial) => {
      questions.push([q, initial]);
      return "Desk 2";
    });
    await actions.rename(desk);
    expect(questions).toEqual([["Rename preset", "Desk"]]);
    expect(t.calls).toEqual([["ws_rename_preset", { presetId: "p1", name: "Desk 2" }], ...REFRESH]);
    expect(seen.status).toEqual(["Rename preset…", "Rename preset — ok"]);
  });

  it.each([null, ""])("an answer of %o does nothing and reports nothing", async (answer) => {
    const t = core();
    const { seen, actions } = page(() => answer);
    await actions.rename(desk);
    expect(t.calls).toEqual([]);
    expect(seen.status).toEqual([]);
  });
});

describe("preset time", () => {
  it("shows the start of the epoch in the given locale and zone, and an impossible date as its number", () => {
    expect(presetTime(0, "en-US", "UTC")).toBe("1/1/1970, 12:00:00 AM");
    expect(presetTime(1e16)).toBe("10000000000000000");
  });
});

describe("parity list", () => {
  it("knows the 26 tools and shows — for any other name, inherited object keys included", () => {
    expect(parityLocations.size).toBe(26);
    expect(parityPlace("rename_preset")).toBe("Presets → Rename");
    for (const name of ["teleport_window", "constructor", "__proto__", ""]) expect(parityPlace(name)).toBe("—");
  });

  it("keeps only the text names of a reply, in order", () => {
    expect(toolNames(["b", 3, null, "a"])).toEqual(["b", "a"]);
    expect(toolNames({ tools: ["a"] })).toEqual([]);
  });
});
