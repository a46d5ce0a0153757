import { defineConfig } from "vitest/config";

// Whole-chain suites start namespaces and real processes: one file at a time keeps the two cores
// from being shared between sandboxes.
export default defineConfig({
  test: {
    globals: true,
    environment: "node",
    include: ["**/*.test.ts"],
    exclude: ["node_modules/**"],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
