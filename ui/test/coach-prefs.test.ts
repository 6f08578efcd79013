import { afterEach, describe, expect, it } from "vitest";

import { setTransport } from "../src/bridge";
import { loadCoachSeen, recordCoachSeen } from "../src/coach/use-coach";
import { installFakeCore } from "./fake-core";

afterEach(() => setTransport(null));

describe("seen steps in the preferences", () => {
  it.each([
    ["known steps, once each", { coach_seen: ["edit_split", "nonsense", 7, "edit_split", "select_app"] }, ["edit_split", "select_app"]],
    ["no list", { onboarding_completed: true }, []],
    ["not a list", { coach_seen: "edit_split" }, []],
  ])("loads %s", async (_, prefs, seen) => {
    installFakeCore(() => prefs);
    expect(await loadCoachSeen()).toEqual(seen);
  });

  it("starts empty when the preferences cannot be read", async () => {
    installFakeCore(() => {
      throw "No data directory";
    });
    expect(await loadCoachSeen()).toEqual([]);
  });

  it("records each step without waiting and ignores failures", async () => {
    const core = installFakeCore(() => Promise.reject("disk full"));
    recordCoachSeen(["edit_sections", "select_app"]);
    await Promise.resolve();
    expect(core.calls).toEqual([
      ["mark_coach_step_seen", { stepId: "edit_sections" }],
      ["mark_coach_step_seen", { stepId: "select_app" }],
    ]);
  });
});
