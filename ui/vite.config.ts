import { copyFileSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { themeVars } from "./theme/tokens.ts";

const profile = process.env.KESTRUN_PROFILE ?? "dev";
const profileFile = fileURLToPath(new URL(`../deploy/profiles/${profile}.json`, import.meta.url));
const deployment: unknown = JSON.parse(readFileSync(profileFile, "utf8"));
const engineVersion = readFileSync(
  fileURLToPath(new URL("../deploy/engine-version", import.meta.url)),
  "utf8",
).trim();

// The theme's custom properties go into the document itself, so the first paint is already deep.
function themeInHead(): Plugin {
  const vars = Object.entries(themeVars())
    .map(([k, v]) => `${k}:${v}`)
    .join(";");
  const css = `:root{${vars}}html,body{background:var(--c-deep);margin:0}`;
  return {
    name: "kestrun-theme",
    transformIndexHtml: (html) => html.replace("</head>", `<style>${css}</style></head>`),
  };
}

// The gallery is also its folder's start page, so a shell pointed at the folder opens it.
function galleryAsIndex(): Plugin {
  return {
    name: "kestrun-gallery-index",
    closeBundle: () => {
      const out = fileURLToPath(new URL("./dist-gallery/", import.meta.url));
      copyFileSync(`${out}gallery.html`, `${out}index.html`);
    },
  };
}

// `--mode gallery` builds the development gallery on its own; the shell embeds only the app.
export default defineConfig(({ mode }) => ({
  plugins: [react(), themeInHead(), ...(mode === "gallery" ? [galleryAsIndex()] : [])],
  base: "./",
  define: {
    __KESTRUN_DEPLOYMENT__: JSON.stringify(deployment),
    __KESTRUN_ENGINE_VERSION__: JSON.stringify(engineVersion),
  },
  build:
    mode === "gallery"
      ? {
          outDir: "dist-gallery",
          assetsInlineLimit: 0,
          sourcemap: false,
          rollupOptions: { input: fileURLToPath(new URL("./gallery.html", import.meta.url)) },
        }
      : { outDir: "dist", assetsInlineLimit: 0, sourcemap: false },
  test: {
    globals: true,
    environment: "jsdom",
    setupFiles: ["./vitest.setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules", "dist", "dist-gallery", "e2e"],
  },
}));
