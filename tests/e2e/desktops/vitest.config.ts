import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// One desktop at a time: each starts a compositor, a bus and the program on two shared cores.
// KESTRUN_DESKTOPS=full adds the HiDPI and renderer runs to the four desktops `make test` runs.
const full = process.env.KESTRUN_DESKTOPS === "full";
export default defineConfig({
  test: {
    globals: true,
    environment: "node",
    root: fileURLToPath(new URL(".", import.meta.url)),
    include: full
      ? ["*.desktops.ts"]
      : ["gnome.desktops.ts", "stock-gnome.desktops.ts", "sway.desktops.ts", "x11.desktops.ts"],
    testTimeout: 180_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
