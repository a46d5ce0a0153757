// Serves the built page on loopback and opens it in Debian's Chromium; the suites' shared set-up.
import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { createRequire } from "node:module";
import type { AddressInfo } from "node:net";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { LAYOUT_SIZES, STORED_PREFS_KEY } from "../logic/testing/facts";

// import.meta.url, not __dirname: the frames bench loads this file outside the test runner.
const UI = fileURLToPath(new URL("..", import.meta.url));
export const DIST = join(UI, "dist");
export const GALLERY_DIST = join(UI, "dist-gallery");
const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
};

export interface PageServer {
  url: string;
  close(): Promise<void>;
}

export async function serveDist(dist = DIST, index = "index.html"): Promise<PageServer> {
  if (!existsSync(join(dist, index))) throw new Error(`${dist} is missing: run the UI build first`);
  const server: Server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
    const file = join(dist, path === "/" ? index : path);
    if (!file.startsWith(dist) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** The three layout classes' window sizes, as the screenshots name them. */
export const LAYOUTS = LAYOUT_SIZES;
export type { LayoutName } from "../logic/testing/facts";

/**
 * One Chromium and the built page (or the gallery build) for a whole file: call at the top of a
 * suite; the getters are valid inside its tests.
 */
export function sharedBrowser(which: "page" | "gallery" = "page"): {
  browser: () => Browser;
  url: () => string;
} {
  let browser: Browser | undefined;
  let server: PageServer | undefined;
  beforeAll(async () => {
    server = which === "page" ? await serveDist() : await serveDist(GALLERY_DIST, "gallery.html");
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    browser: () => browser as Browser,
    url: () => (server as PageServer).url,
  };
}

/**
 * The page with a stored key and onboarding done, past its splash, in the main area. Without the
 * shell the page keeps its secrets in its own storage, as in a development browser.
 */
export async function openWithKey(
  browser: Browser,
  url: string,
  options: {
    size?: { width: number; height: number };
    lang?: string;
    reducedMotion?: boolean;
  } = {},
): Promise<Page> {
  const { size = LAYOUTS.phone, lang = "en", reducedMotion = true } = options;
  const page = await browser.newPage({
    viewport: size,
    reducedMotion: reducedMotion ? "reduce" : "no-preference",
  });
  await page.addInitScript(
    ({ l, prefsKey }) => {
      localStorage.setItem("secret.accessKey", "KS-TEST-DEMO-0001");
      localStorage.setItem(prefsKey, JSON.stringify({ onboarded: true, lang: l }));
    },
    { l: lang, prefsKey: STORED_PREFS_KEY },
  );
  await page.goto(url);
  await page.waitForSelector(".k-main", { timeout: 5000 });
  return page;
}

const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

/**
 * axe-core's serious and critical findings on the page, as "rule: targets". `exclude` leaves out
 * what the theme draws faint on purpose; `designed` drops one rule's findings on given targets.
 */
export async function seriousViolations(
  page: Page,
  options: { exclude?: string[]; designed?: { rule: string; targets: RegExp } } = {},
): Promise<string[]> {
  await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async (exclude) => {
    const axe = (
      window as unknown as {
        axe: {
          run(context: unknown): Promise<{
            violations: { id: string; impact: string; nodes: { target: string[] }[] }[];
          }>;
        };
      }
    ).axe;
    const result = await axe.run(exclude.length ? { exclude } : document);
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => ({ id: v.id, targets: v.nodes.map((n) => n.target.join(" ")) }));
  }, options.exclude ?? []);
  const designed = options.designed;
  return found
    .map((v) =>
      designed && v.id === designed.rule
        ? { ...v, targets: v.targets.filter((t) => !designed.targets.test(t)) }
        : v,
    )
    .filter((v) => v.targets.length > 0)
    .map((v) => `${v.id}: ${v.targets.join(", ")}`);
}

// Motion the Parts keep with reduced motion: press feedback, the switch's thumb, the busy spinner.
const KEPT_MOTION = /\bk-(press-content|switch|switch-thumb|spinner)\b/;

/** What is animating now (CSS animations and transitions, Web Animations), by class or tag. */
export async function moving(page: Page): Promise<string[]> {
  const all = await page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === "running")
      .map((a) => {
        const target = (a.effect as KeyframeEffect | null)?.target as Element | null;
        const name = "animationName" in a ? String(a.animationName) : "";
        return `${target?.getAttribute("class") ?? target?.tagName ?? "?"} ${name}`.trim();
      }),
  );
  return all.filter((m) => !KEPT_MOTION.test(m));
}
