// Checks shared by the desktops' tests.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT } from "./files";
import type { Proc } from "./proc";

/** GLib's and GTK's criticals and warnings, as they print them ("Gtk-CRITICAL **", "WARNING **"). */
const COMPLAINT = /(CRITICAL|WARNING) \*\*.*$/gm;

/** What the program printed that GLib or GTK counts as a critical or a warning. */
export function complaints(app: Proc): string[] {
  return app.output().match(COMPLAINT) ?? [];
}

/** The tray labels of one language, from the page's desktop text table. */
export function trayLabels(lang: "en" | "fr" | "ru" | "zh"): string[] {
  const table = readFileSync(join(ROOT, "ui", "texts", `${lang}.desktop.ts`), "utf8");
  return ["x.trayOpen", "x.trayDisconnect", "x.trayQuit"].map((key) => {
    const m = new RegExp(`"${key.replace(".", "\\.")}":\\s*("(?:[^"\\\\\\n]|\\\\.)*")`).exec(table);
    if (!m) throw new Error(`ui/texts/${lang}.desktop.ts has no plain string for ${key}`);
    return JSON.parse(m[1]!) as string;
  });
}

/** The product icon's two colours (the theme's harbour tile and lantern arch), as a host draws them. */
export const ICON_TILE = "#0B1B2B";
export const ICON_ARCH = "#F2A93B";
/** The same two as GNOME's top bar draws app icons: fully desaturated. */
export const ICON_TILE_GREY = "#181818";
export const ICON_ARCH_GREY = "#B2B2B2";
