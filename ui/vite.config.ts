import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const profile = process.env.KESTRUN_PROFILE ?? "dev";
const profileFile = fileURLToPath(new URL(`../deploy/profiles/${profile}.json`, import.meta.url));
const deployment: unknown = JSON.parse(readFileSync(profileFile, "utf8"));

export default defineConfig({
  plugins: [react()],
  base: "./",
  define: { __KESTRUN_DEPLOYMENT__: JSON.stringify(deployment) },
  build: { outDir: "dist", assetsInlineLimit: 0, sourcemap: false },
  test: {
    globals: true,
    environment: "jsdom",
    setupFiles: ["./vitest.setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules", "dist", "e2e"],
  },
});
