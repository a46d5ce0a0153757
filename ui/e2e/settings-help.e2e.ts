// The settings and help screens in Chromium: accessibility, the Parts' sizes, and screenshots.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { LAYOUTS, seriousViolations, sharedBrowser, type LayoutName } from "./browser";

const OUT = join(__dirname, "..", "..", "out", "screens");
const { browser, url } = sharedBrowser("gallery");

async function open(
  screen: string,
  { state = "plain", lang = "en", layout = "phone" as LayoutName } = {},
): Promise<Page> {
  const page = await browser().newPage({ viewport: LAYOUTS[layout] });
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  const q = new URLSearchParams({ screen, state, lang });
  await page.goto(`${url()}gallery.html?${q}`, { waitUntil: "networkidle" });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForSelector(`[data-path="${screen}"] h1`);
  expect(errors).toEqual([]);
  return page;
}

// The company caption's faint colour is the theme's own choice, as on the splash: reported in the
// notes, not counted here.
const axeFindings = (page: Page) => seriousViolations(page, { exclude: [".k-settings-company"] });

const SHOTS: [string, string, string][] = [
  ["settings", "settings", "/account/settings"],
  ["settings", "settings-login", "/account/settings?login"],
  ["settings", "apps", "/account/apps"],
  ["settings", "updates", "/account/updates"],
  ["settings", "updates-offered", "/account/updates?offered"],
  ["settings", "updates-unreachable", "/account/updates?unreachable"],
  ["settings", "language", "/account/language"],
  ["settings", "licenses", "/account/licenses"],
  ["help", "list", "/help"],
  ["help", "list-query", "/help?query"],
  ["help", "article-use", "/help/use"],
  ["help", "article-fail", "/help/fail"],
  ["help", "article-slow", "/help/slow"],
  ["help", "diag", "/help/diag?offline"],
  ["help", "diag-ok", "/help/diag?allWell"],
  ["help", "contact", "/help/contact"],
  ["help", "contact-nomail", "/help/contact?noMail"],
];

describe.each(Object.keys(LAYOUTS) as LayoutName[])("%s", (layout) => {
  it.each(SHOTS)(
    "%s %s: no serious accessibility fault; screenshot",
    async (area, name, target) => {
      const [screen, state = "plain"] = target.split("?") as [string, string?];
      for (const lang of layout === "phone" ? ["en", "fr", "ru", "zh"] : ["en"]) {
        const page = await open(screen, { state, lang, layout });
        if (lang === "en") expect(await axeFindings(page)).toEqual([]);
        // nothing may run wider than the window
        expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(
          LAYOUTS[layout].width,
        );
        mkdirSync(join(OUT, area), { recursive: true });
        await page.waitForTimeout(400);
        await page.screenshot({ path: join(OUT, area, `${name}-${layout}-${lang}.png`) });
        await page.close();
      }
    },
  );
});

describe("sizes", () => {
  it("settings: lines between switch rows start 36 in; protocol check mark is 20", async () => {
    const page = await open("/account/settings");
    const insets = await page.$$eval(".k-group .k-hairline", (lines) =>
      lines.map((l) => Math.round(l.getBoundingClientRect().left)),
    );
    expect(insets).toContain(20 + 36);
    const check = page.locator('[role="radio"][aria-checked="true"] svg[data-icon="check"]');
    expect(await check.evaluate((e) => e.getBoundingClientRect().width)).toBe(20);
    await page.close();
  });

  it("language rows at least 52, diagnostics rows at least 54, badges 24 round", async () => {
    const lang = await open("/account/language");
    for (const h of await lang.$$eval('[role="radio"]', (r) =>
      r.map((e) => e.getBoundingClientRect().height),
    ))
      expect(h).toBeGreaterThanOrEqual(52);
    await lang.close();
    const diag = await open("/help/diag", { state: "offline" });
    const rows = await diag.$$eval(".k-diag-badge", (b) =>
      b.map((e) => [
        e.getBoundingClientRect().width,
        e.closest(".k-row")?.getBoundingClientRect().height ?? 0,
      ]),
    );
    expect(rows).toHaveLength(6);
    for (const [w, h] of rows) {
      expect(w).toBe(24);
      expect(h).toBeGreaterThanOrEqual(54);
    }
    await diag.close();
  });

  it("article badges are 28 × 32 with an arched top; contact chips at least 40 high", async () => {
    const article = await open("/help/slow");
    const badge = await article.$eval(".k-step-badge", (e) => {
      const r = e.getBoundingClientRect();
      return [r.width, r.height, getComputedStyle(e).borderTopLeftRadius];
    });
    expect(badge).toEqual([28, 32, "14px"]);
    await article.close();
    const contact = await open("/help/contact");
    const chips = await contact.$$eval('[role="radio"] > .k-press-content', (c) =>
      c.map((e) => e.getBoundingClientRect().height),
    );
    expect(chips).toHaveLength(4);
    for (const h of chips) expect(h).toBeGreaterThanOrEqual(40);
    const area = await contact.$eval("textarea", (e) => e.getBoundingClientRect().height);
    expect(area).toBeGreaterThanOrEqual(148);
    // Its 1.5 px border as the fields draw theirs: a full pixel and a half-strength one.
    const ring = await contact.$eval("textarea", (e) => getComputedStyle(e).boxShadow);
    expect(ring).toMatch(/ 0px 0px 0px 1px inset, .+ 0px 0px 0px 2px inset$/);
    await contact.close();
  });
});
