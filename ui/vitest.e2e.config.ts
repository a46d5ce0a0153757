import { defineConfig } from "vitest/config";

// Browser suites: the built page in Debian's Chromium, driven by playwright-core.
export default defineConfig({
  test: {
    globals: true,
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
