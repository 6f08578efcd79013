import { describe, expect, it } from "vitest";

import { routeFor } from "../src/shell/route";
import { asTheme } from "../src/shell/theme";

describe("routeFor", () => {
  it.each([
    ["overlay-2", { page: "overlay", displayIndex: 2 }],
    ["overlay-0", { page: "overlay", displayIndex: 0 }],
    ["overlay-10", { page: "overlay", displayIndex: 10 }],
    ["overlay-a", { page: "overlay", displayIndex: 0 }],
    ["overlay--1", { page: "overlay", displayIndex: 0 }],
    ["overlay-", { page: "overlay", displayIndex: 0 }],
    ["overlay-1 ", { page: "overlay", displayIndex: 0 }],
    ["overlay-1234567890", { page: "overlay", displayIndex: 1234567890 }],
    ["overlay-007", { page: "overlay", displayIndex: 7 }],
    ["onboarding", { page: "overlay", displayIndex: 0 }],
    [null, { page: "overlay", displayIndex: 0 }],
    ["settings", { page: "settings" }],
    ["Settings", { page: "overlay", displayIndex: 0 }],
  ])("%o routes to %o", (label, route) => {
    expect(routeFor(label)).toEqual(route);
  });
});

describe("asTheme", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["Dark", null],
    [null, null],
    [{ theme: "dark" }, null],
  ])("%o is %o", (value, theme) => {
    expect(asTheme(value)).toBe(theme);
  });
});
