import { defineConfig } from "vitest/config";
import { ensureTestCa } from "./src/ca.ts";

// Node reads extra CAs once at start, so the CA must exist and be named before the test
// processes are forked; the forks pool gives each test file its own process with this env.
process.env.NODE_EXTRA_CA_CERTS = ensureTestCa().caFile;

export default defineConfig({
  test: {
    environment: "node",
    pool: "forks",
    include: ["src/**/*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
