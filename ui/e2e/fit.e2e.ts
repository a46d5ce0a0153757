// Every constrained text, in every language, in the box the phone layout gives it: none may run out
// of its box, wrap past its lines or need shrinking.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { build } from "vite";
import { TABLES, type Lang } from "../texts";
import { FONT_FILES } from "../theme/fonts";
import { LAYOUTS, launchChromium, serveDist, type PageServer } from "./browser";

const UI = join(__dirname, "..");
const LANGS = Object.keys(TABLES) as Lang[];
let out: string;
let browser: Browser;
let server: PageServer;

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), "kestrun-fit-"));
  await build({
    root: UI,
    configFile: join(UI, "vite.config.ts"),
    mode: "production",
    logLevel: "warn",
    build: {
      outDir: out,
      emptyOutDir: true,
      rollupOptions: { input: join(UI, "e2e", "fit", "fit.html") },
    },
  });
  server = await serveDist(out, "e2e/fit/fit.html");
  browser = await launchChromium();
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (out) rmSync(out, { recursive: true, force: true });
});

interface Fault {
  fixture: string;
  text: string;
  fault: string;
}

/** Runs in the page: the faults of every fixture. */
function findFaults(): Fault[] {
  const faults: Fault[] = [];
  const fixtures = [...document.querySelectorAll<HTMLElement>("[data-fit]")];
  if (fixtures.length === 0) return [{ fixture: "page", text: "", fault: "no fixtures drawn" }];
  for (const fixture of fixtures) {
    const name = fixture.dataset.fit ?? "";
    const each = fixture.dataset.linesEach?.split(",").map(Number);
    const all = Number(fixture.dataset.lines ?? 0);
    const walker = document.createTreeWalker(fixture, NodeFilter.SHOW_TEXT);
    let index = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent ?? "";
      const parent = node.parentElement;
      if (!text.trim() || !parent || parent.closest('[aria-hidden="true"]')) continue;
      const maxLines = each ? (each[index] ?? 0) : all;
      index += 1;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [...range.getClientRects()].filter((r) => r.width > 0);
      const lines = new Set(rects.map((r) => Math.round(r.top))).size;
      if (maxLines > 0 && lines > maxLines)
        faults.push({ fixture: name, text, fault: `${lines} lines, at most ${maxLines}` });
      for (let box: HTMLElement | null = parent; box; box = box.parentElement) {
        const b = box.getBoundingClientRect();
        const out = rects.some((r) => r.left < b.left - 0.5 || r.right > b.right + 0.5);
        if (out) {
          faults.push({ fixture: name, text, fault: `runs out of <${box.tagName.toLowerCase()}>` });
          break;
        }
        if (box === fixture) break;
      }
      const fit = parent.closest<HTMLElement>("[data-fit-scale]");
      if (fit && Number(fit.dataset.fitScale) < 1)
        faults.push({ fixture: name, text, fault: `shrunk to ${fit.dataset.fitScale}` });
    }
  }
  return faults;
}

describe("text fit at the phone layout", () => {
  it.each(LANGS)("every constrained text fits in %s", async (lang) => {
    const page = await browser.newPage({ viewport: { width: LAYOUTS.phone.width, height: 900 } });
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(e.message));
    // Inside the shell, so the desktop wording is the one measured.
    await page.addInitScript(() => {
      Object.assign(window, {
        kestrunShell: { invoke: () => Promise.resolve(null), listen: () => () => {} },
      });
    });
    await page.goto(`${server.url}e2e/fit/fit.html?lang=${lang}`, { waitUntil: "networkidle" });
    await page.waitForSelector("[data-fit]");
    await page.evaluate(() => document.fonts.ready);
    // FitText measures after the first paint; let it settle.
    await page.waitForTimeout(100);
    expect(errors).toEqual([]);
    const faces = await page.evaluate(() =>
      [...document.fonts]
        .filter((f) => f.status === "loaded")
        .map((f) => f.family.replace(/"/g, "")),
    );
    expect(new Set(faces)).toEqual(new Set(Object.keys(FONT_FILES)));
    const faults = await page.evaluate(findFaults);
    expect(faults).toEqual([]);
    await page.close();
  });
});
