// The seven font faces, registered under the theme's family names from the page's own origin.
import fraunces400 from "../assets/fonts/Fraunces-400.woff2?url";
import fraunces500 from "../assets/fonts/Fraunces-500.woff2?url";
import fraunces600 from "../assets/fonts/Fraunces-600.woff2?url";
import hanken400 from "../assets/fonts/Hanken-400.woff2?url";
import hanken500 from "../assets/fonts/Hanken-500.woff2?url";
import hanken600 from "../assets/fonts/Hanken-600.woff2?url";
import hanken700 from "../assets/fonts/Hanken-700.woff2?url";

export const FONT_FILES = {
  "Fraunces-400": fraunces400,
  "Fraunces-500": fraunces500,
  "Fraunces-600": fraunces600,
  "Hanken-400": hanken400,
  "Hanken-500": hanken500,
  "Hanken-600": hanken600,
  "Hanken-700": hanken700,
} as const;
export type FontFamilyName = keyof typeof FONT_FILES;

export const SERIF_STACK = ["Georgia", "Songti SC", "serif"] as const;
export const TEXT_STACK = [
  "system-ui",
  "-apple-system",
  "Segoe UI",
  "PingFang SC",
  "Noto Sans CJK SC",
  "Noto Sans SC",
  "Microsoft YaHei",
  "sans-serif",
] as const;

/**
 * The @font-face rules; `swap` keeps text readable in the fall-back faces until a file arrives.
 * Each face claims every weight, so a heading's default bold never gets a synthetic bold on top.
 */
export function fontFaceCss(): string {
  return Object.entries(FONT_FILES)
    .map(
      ([family, url]) =>
        `@font-face{font-family:"${family}";src:url("${url}") format("woff2");font-weight:100 900;font-display:swap;}`,
    )
    .join("\n");
}

let installed: Promise<void> | null = null;

/**
 * Adds the rules to the document and loads every face. Resolves when all have loaded, when one
 * fails, or after `timeoutMs`, whichever comes first; the page never waits longer than that.
 */
export function loadFonts(doc: Document = document, timeoutMs = 1000): Promise<void> {
  if (!installed) {
    const style = doc.createElement("style");
    style.dataset.fonts = "";
    style.textContent = fontFaceCss();
    doc.head.append(style);
    const fonts = doc.fonts as FontFaceSet | undefined;
    const all = fonts
      ? Promise.all(Object.keys(FONT_FILES).map((f) => fonts.load(`16px "${f}"`))).then(() => {})
      : Promise.resolve();
    installed = all;
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, timeoutMs);
  });
  return Promise.race([installed.catch(() => {}), late]).finally(() => clearTimeout(timer));
}
