// Copies the seven font faces the page uses from the @fontsource packages, named by their family.
import { copyFileSync, mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, "..", "assets", "fonts");

export const FACES = [
  ["Fraunces-400", "@fontsource/fraunces", "fraunces-latin-400-normal.woff2"],
  ["Fraunces-500", "@fontsource/fraunces", "fraunces-latin-500-normal.woff2"],
  ["Fraunces-600", "@fontsource/fraunces", "fraunces-latin-600-normal.woff2"],
  ["Hanken-400", "@fontsource/hanken-grotesk", "hanken-grotesk-latin-400-normal.woff2"],
  ["Hanken-500", "@fontsource/hanken-grotesk", "hanken-grotesk-latin-500-normal.woff2"],
  ["Hanken-600", "@fontsource/hanken-grotesk", "hanken-grotesk-latin-600-normal.woff2"],
  ["Hanken-700", "@fontsource/hanken-grotesk", "hanken-grotesk-latin-700-normal.woff2"],
];

mkdirSync(out, { recursive: true });
for (const [family, pkg, file] of FACES) {
  const pkgDir = dirname(require.resolve(`${pkg}/package.json`));
  copyFileSync(join(pkgDir, "files", file), join(out, `${family}.woff2`));
}
