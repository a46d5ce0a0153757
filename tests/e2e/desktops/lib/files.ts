// What a desktop finds once the package is installed: the app folder (shell, helper, engine side by
// side) and the package's desktop entry, icons and metainfo under a data folder of its own.
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const ROOT = fileURLToPath(new URL("../../../..", import.meta.url)).replace(/\/$/, "");
export const BUILD = process.env.KESTRUN_BUILD_DIR ?? join(ROOT, "build");
export const BIN = join(BUILD, "bin");
export const OUT = process.env.KESTRUN_DESKTOPS_OUT ?? join(ROOT, "out", "desktops");
export const APP_ID = "fr.tallowmere.desktop";
/** The product icon as the build renders it for the program and the package (ui/scripts/app-icon.mjs). */
export const ICON_DIR = join(BUILD, "desktop", "icon");
/** The hicolor sizes the package installs beside its scalable icon. */
const PACKAGE_ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256];

/**
 * The shell and the helper in `dir`, and with `engine` the engine beside them (the double when the
 * real one was not built), as the package lays them out; the shell's path.
 */
export function layOutApp(dir: string, engine = false): string {
  mkdirSync(dir, { recursive: true });
  const pieces: [string, string][] = [
    ["kestrun-desktop", "kestrun-desktop"],
    ["kestrun-helper", "kestrun-helper"],
  ];
  if (engine)
    pieces.push([
      existsSync(join(BIN, "kestrun-sing-box")) ? "kestrun-sing-box" : "kestrun-engine-double",
      "kestrun-sing-box",
    ]);
  for (const [from, to] of pieces) {
    copyFileSync(join(BIN, from), join(dir, to));
    chmodSync(join(dir, to), 0o755);
  }
  return join(dir, "kestrun-desktop");
}

function substitute(text: string): string {
  const profile = JSON.parse(
    readFileSync(
      join(ROOT, "deploy", "profiles", `${process.env.KESTRUN_PROFILE ?? "dev"}.json`),
      "utf8",
    ),
  ) as {
    site: string;
    support_email: string;
  };
  const version =
    /^project\(kestrun VERSION ([0-9.]+)/m.exec(
      readFileSync(join(ROOT, "CMakeLists.txt"), "utf8"),
    )?.[1] ?? "0";
  return text
    .replaceAll("@SITE@", profile.site)
    .replaceAll("@SUPPORT@", profile.support_email)
    .replaceAll("@VERSION@", version);
}

/** The package's data files under `share` (usr/share as the package lays it out). */
export function installPackageFiles(share: string): void {
  const debian = join(ROOT, "deploy", "debian");
  mkdirSync(join(share, "applications"), { recursive: true });
  copyFileSync(join(debian, `${APP_ID}.desktop`), join(share, "applications", `${APP_ID}.desktop`));
  mkdirSync(join(share, "metainfo"), { recursive: true });
  writeFileSync(
    join(share, "metainfo", `${APP_ID}.metainfo.xml`),
    substitute(readFileSync(join(debian, `${APP_ID}.metainfo.xml`), "utf8")),
  );
  const hicolor = join(share, "icons", "hicolor");
  mkdirSync(join(hicolor, "scalable", "apps"), { recursive: true });
  copyFileSync(join(ICON_DIR, "app-icon.svg"), join(hicolor, "scalable", "apps", `${APP_ID}.svg`));
  for (const size of PACKAGE_ICON_SIZES) {
    const apps = join(hicolor, `${size}x${size}`, "apps");
    mkdirSync(apps, { recursive: true });
    copyFileSync(join(ICON_DIR, `${size}.png`), join(apps, `${APP_ID}.png`));
  }
}

/** The sizes the build rendered and compiled into the program. */
export function embeddedIconSizes(): number[] {
  return readdirSync(ICON_DIR)
    .filter((f) => /^\d+\.png$/.test(f))
    .map((f) => Number.parseInt(f, 10))
    .sort((a, b) => a - b);
}

export function iconPng(size: number): Buffer {
  return readFileSync(join(ICON_DIR, `${size}.png`));
}
