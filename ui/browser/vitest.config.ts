import { defineConfig } from "vitest/config";

// Browser tests: each file starts its own headless Chromium.
export default defineConfig({
  test: {
    root: new URL(".", import.meta.url).pathname,
    include: ["**/*.test.ts"],
    environment: "node",
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // A poll waits for what an action leaves behind (a mode, a status, a call), which can take a
    // chain of round trips between Chromium and the fake core; on a loaded machine that chain can
    // outlast the default one second. A poll gives up only as the test's own limit nears.
    expect: { poll: { timeout: 25_000 } },
    maxWorkers: 2,
  },
});
