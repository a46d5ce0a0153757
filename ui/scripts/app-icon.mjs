// Writes the application icon SVG to the path given, rendered from the page's own mascot drawing.
import { writeFileSync } from "node:fs";
import { dirname } from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";

const out = process.argv[2];
if (!out) {
  process.stderr.write("usage: app-icon.mjs OUT.svg\n");
  process.exit(2);
}
const server = await createServer({
  configFile: false,
  root: dirname(dirname(fileURLToPath(import.meta.url))),
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true, hmr: false, ws: false },
  optimizeDeps: { noDiscovery: true, include: [] },
});
try {
  const { appIconSvg } = await server.ssrLoadModule("/scripts/app-icon.tsx");
  writeFileSync(out, appIconSvg());
} finally {
  await server.close();
}
