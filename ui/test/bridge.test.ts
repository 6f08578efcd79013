import { afterEach, describe, expect, it } from "vitest";

import { emit, errorText, invoke, listen, setTransport, windowLabel } from "../src/bridge";
import { fakeTransport } from "./fake-transport";

afterEach(() => setTransport(null));

describe("errorText", () => {
  it.each([
    ["No active layer", "No active layer"],
    [new Error("Unknown screen_id 7"), "Unknown screen_id 7"],
    [{ message: "from an object" }, "from an object"],
    [{ code: 3 }, "[object Object]"],
    [42, "42"],
    [null, "null"],
  ])("%o gives %s", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});

describe("invoke", () => {
  it("sends the name with an empty argument object by default and resolves with the result", async () => {
    const t = fakeTransport(() => ({ ok: true }));
    setTransport(t);
    await expect(invoke("get_prefs")).resolves.toEqual({ ok: true });
    expect(t.calls).toEqual([["get_prefs", {}]]);
  });

  it("rejects with the program's text, whatever shape the failure had", async () => {
    setTransport(fakeTransport(() => Promise.reject(new Error("Command nope_nope_x not found"))));
    await expect(invoke("nope_nope_x")).rejects.toBe("Command nope_nope_x not found");
  });

  it("emits through the shell with the payload as data", async () => {
    const t = fakeTransport(() => null);
    setTransport(t);
    await emit("trigger_overlay", { mode: "edit_layout" });
    expect(t.calls).toEqual([["shell:emit", { event: "trigger_overlay", payload: { mode: "edit_layout" } }]]);
  });
});

describe("events and label", () => {
  it("delivers payloads to listeners until they unlisten", async () => {
    const t = fakeTransport(() => null);
    setTransport(t);
    const got: unknown[] = [];
    const stop = await listen("overlay_hide", (p) => got.push(p));
    t.fire("overlay_hide", { text: '"</script>' });
    stop();
    t.fire("overlay_hide", 2);
    expect(got).toEqual([{ text: '"</script>' }]);
  });

  it("reads the label from the transport, and gives null outside the program", () => {
    setTransport(fakeTransport(() => null));
    expect(windowLabel()).toBe("overlay-1");
    setTransport(null);
    expect(windowLabel()).toBeNull();
  });
});
