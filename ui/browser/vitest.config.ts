import { defineConfig } from "vitest/config";

// Browser tests: each file starts its own headless Chromium.
export default defineConfig({
  test: {
    root: new URL(".", import.meta.url).pathname,
    include: ["**/*.test.ts"],
    environment: "node",
    // A poll waits for what an action leaves behind (a mode, a status, a call), which can take a
    // chain of round trips between Chromium and the fake core; on a loaded machine that chain can
    // outlast the default one second. A wait that gives up fails with what it saw: a poll with its
    // last value against the expected one, a page wait (harness.ts) with what it waited for. Both
    // give up long before the test's own limit, which a test with several waits would otherwise
    // reach first and fail with a bare time-out.
    testTimeout: 90_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 12_000 } },
    maxWorkers: 2,
  },
});
