import { afterEach, describe, expect, it } from "vitest";

import { setTransport } from "../src/bridge";
import {
  addLayer,
  applyTemplate,
  deleteSection,
  focusApp,
  listPresets,
  loadScreen,
  resizeSections,
  splitSection,
  switchLayer,
  unassignApp,
} from "../src/editor/actions";
import { appBadgeLabel } from "../src/editor/model";
import { installFakeTransport } from "./fake-transport";

afterEach(() => setTransport(null));

const change = (sectionId: string, x: number) => ({ sectionId, x, y: 0, width: 500, height: 1080 });

describe("committing a drag", () => {
  it("sets each changed frame in order and reports Resized", async () => {
    const core = installFakeTransport();
    expect(await resizeSections([change("a", 0), change("b", 500)])).toEqual({ reload: true, status: "Resized" });
    expect(core.calls).toEqual([
      ["ws_set_section_frame", { sectionId: "a", x: 0, y: 0, width: 500, height: 1080 }],
      ["ws_set_section_frame", { sectionId: "b", x: 500, y: 0, width: 500, height: 1080 }],
    ]);
  });

  it("stops at the first refusal, keeps what went before and shows the core's text", async () => {
    const core = installFakeTransport((_, args) => {
      if (args.sectionId === "b") throw "section must be at least 80×80";
      return { ok: true };
    });
    const outcome = await resizeSections([change("a", 0), change("b", 500), change("c", 1000)]);
    expect(outcome).toEqual({ reload: true, status: "section must be at least 80×80" });
    expect(core.calls.map(([, a]) => a.sectionId)).toEqual(["a", "b"]);
  });
});

describe("sections", () => {
  it.each([
    ["left", "vertical"],
    ["right", "vertical"],
    ["top", "horizontal"],
    ["bottom", "horizontal"],
  ] as const)("+ on the %s edge splits %s", async (side, axis) => {
    const core = installFakeTransport();
    expect(await splitSection("s1", side)).toEqual({ reload: true, status: `Split ${axis}` });
    expect(core.calls).toEqual([["ws_split_section", { sectionId: "s1", axis }]]);
  });

  it("shows refusals of split and delete without reloading", async () => {
    installFakeTransport(() => {
      throw new Error("Cannot delete the last section");
    });
    expect(await deleteSection("s1")).toEqual({ reload: false, status: "Cannot delete the last section" });
    expect(await splitSection("s1", "top")).toEqual({ reload: false, status: "Cannot delete the last section" });
  });

  it("deletes into a neighbour", async () => {
    const core = installFakeTransport();
    expect(await deleteSection("s1")).toEqual({ reload: true, status: "Deleted — neighbor expanded" });
    expect(core.calls).toEqual([["ws_delete_section", { sectionId: "s1" }]]);
  });
});

describe("app badges and layers", () => {
  const app = { id: "app-1", bundle_id: "com.example.Mail", name: "Mail", pid: 42 };

  it.each([
    [app, "Mail"],
    [{ ...app, name: "" }, "Mail"],
    [{ ...app, name: "", bundle_id: "nodots" }, "nodots"],
  ])("labels the badge of %o as %s", (a, label) => {
    expect(appBadgeLabel(a)).toBe(label);
  });

  it("focuses with the pid and unassigns without it; failures stay silent", async () => {
    const core = installFakeTransport(() => {
      throw "gone";
    });
    expect(await focusApp(app)).toEqual({ reload: false });
    expect(await unassignApp(app)).toEqual({ reload: false });
    expect(core.calls).toEqual([
      ["ws_focus_app", { appId: "app-1", pid: 42 }],
      ["ws_unassign_app", { appId: "app-1", pid: null }],
    ]);
  });

  it("switches layers raising their windows and reloads even when the switch fails", async () => {
    const core = installFakeTransport(() => {
      throw "nope";
    });
    expect(await switchLayer("scr", 1)).toEqual({ reload: true });
    expect(core.calls).toEqual([["ws_switch_layer", { screenId: "scr", layerIndex: 1, raise: true }]]);
  });

  it("names the added layer by the count before the call", async () => {
    const core = installFakeTransport();
    expect(await addLayer("scr", 2)).toEqual({ reload: true, status: "Layer 3 added" });
    expect(core.calls).toEqual([["ws_add_layer", { screenId: "scr", name: null }]]);
  });

  it("applies a template to the given layer and shows a refusal", async () => {
    const core = installFakeTransport(() => {
      throw "Unknown template_id nine";
    });
    expect(await applyTemplate("scr", 0, "quad")).toEqual({ reload: false, status: "Unknown template_id nine" });
    expect(core.calls).toEqual([["ws_apply_section_template", { screenId: "scr", layerIndex: 0, templateId: "quad" }]]);
  });
});

describe("loading", () => {
  it("reads presets and the screen by id, and answers null when the program fails", async () => {
    installFakeTransport((cmd) =>
      cmd === "ws_list_presets"
        ? { ok: true, presets: [{ id: "p1", name: "Desk", created_at: 0 }, { name: "no id" }] }
        : { workspace: { screens: [{ id: "one" }, { id: "two", name: "Side" }] } },
    );
    expect(await listPresets()).toEqual([{ id: "p1", name: "Desk", created_at: 0 }]);
    expect(await loadScreen("two")).toEqual({ id: "two", name: "Side" });
    expect(await loadScreen("three")).toBeNull();
    installFakeTransport(() => {
      throw "down";
    });
    expect([await listPresets(), await loadScreen("two")]).toEqual([null, null]);
  });
});
