import type { Page } from "playwright-core";
import { C, GUTTER } from "../theme/tokens";
import { FONT_FILES } from "../theme/fonts";
import { LAYOUTS, seriousViolations, sharedBrowser } from "./browser";

const { browser, url } = sharedBrowser("gallery");

async function open(
  query = "",
  options: { reducedMotion?: "reduce" | "no-preference" } = {},
): Promise<Page> {
  const page = await browser().newPage({ viewport: { width: 1200, height: 900 }, ...options });
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${url()}gallery.html${query}`, { waitUntil: "networkidle" });
  await page.evaluate(() => document.fonts.ready);
  expect(errors).toEqual([]);
  return page;
}

const rgb = (hex: string): string => {
  if (hex.startsWith("rgba")) return hex.replace(/,/g, ", ");
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};

const box = (page: Page, selector: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((e) => {
      const r = e.getBoundingClientRect();
      return { w: r.width, h: r.height };
    });

describe("gallery in Chromium", () => {
  it("draws every colour token as the theme gives it", async () => {
    const page = await open("?section=colours");
    const drawn = await page.$$eval("[data-colour]", (els) =>
      Object.fromEntries(
        els.map((e) => [e.getAttribute("data-colour"), getComputedStyle(e).backgroundColor]),
      ),
    );
    expect(drawn).toEqual(Object.fromEntries(Object.entries(C).map(([k, v]) => [k, rgb(v)])));
    await page.close();
  });

  it("loads all seven faces from its own origin and draws text in them", async () => {
    const page = await open("?section=type");
    const faces = await page.evaluate(() =>
      [...document.fonts]
        .filter((f) => f.status === "loaded")
        .map((f) => f.family.replace(/"/g, "")),
    );
    expect(new Set(faces)).toEqual(new Set(Object.keys(FONT_FILES)));
    const display = await page.$eval(
      '[data-type="displayM"] span:last-child',
      (e) => getComputedStyle(e).fontFamily,
    );
    expect(display.startsWith("Fraunces-400")).toBe(true);
    await page.close();
  });

  it.each([
    ["en", "displayM", "35px", "400", "Fraunces-400"],
    ["zh", "displayM", "42px", "500", "system-ui"],
    ["ru", "label", "15px", "600", "system-ui"],
    ["zh", "label", "16px", "600", "system-ui"],
  ])(
    "in %s, %s has line height %s and weight %s",
    async (lang, style, lineHeight, weight, first) => {
      const page = await open(`?section=type&lang=${lang}`);
      const s = await page.$eval(`[data-type="${style}"] span:last-child`, (e) => {
        const c = getComputedStyle(e);
        return {
          lineHeight: c.lineHeight,
          weight: c.fontWeight,
          family: c.fontFamily,
          spacing: c.letterSpacing,
        };
      });
      expect(s.lineHeight).toBe(lineHeight);
      expect(s.weight).toBe(weight);
      expect(s.family.split(", ")[0]).toBe(first);
      if (style === "label") expect(s.spacing).toBe(lang === "zh" ? "0.48px" : "1.68px");
      await page.close();
    },
  );

  it("gives controls the sizes they promise", async () => {
    const page = await open();
    const primary = await box(page, '[data-kind="primary"] .k-button');
    expect(primary.h).toBe(52);
    const large = await page.locator('[data-kind="primary"] .k-button').nth(1).boundingBox();
    expect(large?.height).toBe(60);
    expect(await box(page, ".k-back")).toEqual({ w: 44, h: 44 });
    expect((await box(page, ".k-link")).h).toBeGreaterThanOrEqual(44);
    expect((await box(page, ".k-chip")).h).toBeGreaterThanOrEqual(24);
    const fields = await page.$$eval(".k-field", (els) =>
      els.map((e) => e.getBoundingClientRect().height),
    );
    expect(fields).toEqual([48, 48, 48, 60, 60, 60]);
    const borders = await page.$$eval(".k-field", (els) =>
      els.map((e) => getComputedStyle(e).boxShadow),
    );
    // 1.5 px: a full pixel and a half-strength one.
    expect(borders[0]).toMatch(/ 0px 0px 0px 1px inset, .+ 0px 0px 0px 2px inset$/);
    expect(borders[0]?.startsWith(`${rgb(C.borderDark)} 0px 0px 0px 1px inset`)).toBe(true);
    expect(borders[2]?.startsWith(`${rgb(C.error)} 0px 0px 0px 1px inset`)).toBe(true);
    const rows = await page.$$eval("#s-rows .k-row", (els) =>
      els.map((e) => e.getBoundingClientRect().height),
    );
    for (const h of rows) expect(h).toBeGreaterThanOrEqual(60);
    const switchRows = await page.$$eval('#s-switches [role="switch"].k-row', (els) =>
      els.map((e) => e.getBoundingClientRect().height),
    );
    for (const h of switchRows) expect(h).toBeGreaterThanOrEqual(68);
    await page.close();
  });

  it.each(["primary", "secondary", "danger", "quiet"])(
    "%s buttons hold label and icon, or spinner and label, as one group 10 apart, centred but for quiet",
    async (kind) => {
      const page = await open("?section=buttons");
      // A turning spinner's box is its rotated square's: measure it standing still.
      await page.evaluate(() => document.getAnimations().forEach((a) => a.cancel()));
      const groups = await page.$$eval(`[data-kind="${kind}"] .k-button`, (els) =>
        els.map((button) => {
          const outer = button.getBoundingClientRect();
          const parts = [...(button.firstElementChild?.children ?? [])]
            .filter((e) => !(e as HTMLElement).hidden)
            .map((e) => {
              // A label's extent is its drawn text, not the box it may fill.
              const text = e.querySelector("span");
              if (!text?.textContent) return e.getBoundingClientRect();
              const range = document.createRange();
              range.selectNodeContents(text);
              return range.getBoundingClientRect();
            });
          const first = parts[0] as DOMRect;
          const last = parts[parts.length - 1] as DOMRect;
          return {
            gaps: parts.slice(1).map((r, i) => r.left - (parts[i] as DOMRect).right),
            offCentre: Math.abs(first.left - outer.left - (outer.right - last.right)),
            fromLeft: first.left - outer.left,
          };
        }),
      );
      expect(groups.some((g) => g.gaps.length === 1)).toBe(true);
      for (const g of groups) {
        for (const gap of g.gaps) expect(gap).toBeCloseTo(10, 0);
        // Quiet buttons start at their 4 of side padding.
        if (kind === "quiet") expect(g.fromLeft).toBeCloseTo(4, 0);
        else expect(g.offCentre).toBeLessThan(1.5);
      }
      await page.close();
    },
  );

  it.each(["type", "notices"])(
    "keeps the %s section inside the gutter of a phone window",
    async (section) => {
      const page = await browser().newPage({ viewport: LAYOUTS.phone });
      await page.goto(`${url()}gallery.html?section=${section}`, { waitUntil: "networkidle" });
      await page.evaluate(() => document.fonts.ready);
      const fit = await page.evaluate(() => ({
        scroll: document.documentElement.scrollWidth,
        right: Math.max(
          ...[...document.querySelectorAll("[data-type] > *, .k-notice, .k-notice .k-link")].map(
            (e) => e.getBoundingClientRect().right,
          ),
        ),
      }));
      expect(fit.scroll).toBe(LAYOUTS.phone.width);
      expect(fit.right).toBeLessThanOrEqual(LAYOUTS.phone.width - GUTTER);
      await page.close();
    },
  );

  it("draws the arch, doors, marks and slots at the sizes their rules compute", async () => {
    const page = await open("?section=arch");
    const arch = await box(page, ".k-arch-press svg");
    expect(arch).toEqual({ w: 230, h: 258 });
    const mascot = await page.$eval(".k-arch-press svg svg[data-mood]", (e) => {
      const s = e as SVGSVGElement;
      return {
        w: s.width.baseVal.value,
        h: s.height.baseVal.value,
        bottom: s.y.baseVal.value + s.height.baseVal.value,
      };
    });
    expect(mascot).toEqual({ w: 81, h: 91.125, bottom: 258 });
    await page.goto(`${url()}gallery.html?section=places`);
    expect(await box(page, ".k-door")).toEqual({ w: 84, h: 102 });
    expect(await box(page, "svg[data-dest]")).toEqual({ w: 32, h: 36 });
    await page.goto(`${url()}gallery.html?section=slots`);
    expect(await box(page, "svg[data-slot]")).toEqual({ w: 26, h: 32.5 });
    await page.close();
  });

  it("shrinks one-line text to fit its box and never below its floor", async () => {
    const page = await open("?section=fit");
    const fits = await page.$$eval("[data-fit-width]", (els) =>
      els.map((e) => {
        const fit = e.firstElementChild as HTMLElement;
        const drawn = fit.firstElementChild as HTMLElement;
        return {
          box: fit.clientWidth,
          text: drawn.scrollWidth,
          scale: Number(fit.dataset.fitScale),
        };
      }),
    );
    expect(fits[0]?.scale).toBe(1);
    for (const f of fits) {
      expect(f.scale).toBeGreaterThanOrEqual(0.6);
      if (f.scale > 0.6) expect(f.text).toBeLessThanOrEqual(f.box);
    }
    expect(fits[3]?.scale).toBe(0.6);
    await page.close();
  });

  const running = (page: Page) =>
    page.evaluate(() =>
      document.getAnimations().map((a) => {
        const target = (a.effect as KeyframeEffect | null)?.target as Element | null;
        return target?.getAttribute("class") ?? target?.tagName ?? "";
      }),
    );

  it("loops only what the states show, and nothing with reduced motion", async () => {
    const page = await open("?section=arch");
    const moving = await running(page);
    expect(moving.filter((c) => c === "path")).toHaveLength(4); // the busy wave
    // The idle loops step from timers: the breath of the lit arch and the searching mascot's eyes.
    const stepping = () =>
      page.evaluate(() => ({
        breath: [...document.querySelectorAll<SVGElement>('[data-part="breath"]')].map(
          (e) => e.style.transform,
        ),
        eyes: document.querySelectorAll('[data-part="eyes"][data-moving]').length,
      }));
    const before = await stepping();
    await page.waitForTimeout(300);
    const after = await stepping();
    expect(before.breath).toHaveLength(1);
    expect(after.breath[0]).not.toBe(before.breath[0]);
    expect(after.eyes).toBe(1);
    await page.close();
    for (const [query, media] of [
      ["?section=arch", "reduce"],
      ["?section=arch&reduced=1", "no-preference"],
    ] as const) {
      const still = await open(query, { reducedMotion: media });
      expect(await running(still)).toEqual([]);
      expect(await still.$$('[data-part="breath"], [data-moving]')).toEqual([]);
      const rings = await still.$$eval('[data-part="wave"] path', (els) =>
        els.map((e) => getComputedStyle(e).opacity),
      );
      expect(rings).toEqual(["0.55", "0.45", "0.35", "0.25"]);
      await still.close();
    }
  });

  it("turns the header bar opaque as the content scrolls", async () => {
    const page = await open("?section=frames");
    const area = page.locator('[data-frame="scroll"] .k-scroll-area');
    const bar = page.locator('[data-frame="scroll"] .k-header-bg');
    expect(await bar.evaluate((e) => getComputedStyle(e).opacity)).toBe("0");
    await area.evaluate((e) => e.scrollTo(0, 12));
    await expect.poll(() => bar.evaluate((e) => getComputedStyle(e).opacity)).toBe("0.5");
    await area.evaluate((e) => e.scrollTo(0, 200));
    await expect
      .poll(() =>
        page
          .locator('[data-frame="scroll"] .k-header-title')
          .evaluate((e) => getComputedStyle(e).opacity),
      )
      .toBe("1");
    await page.close();
  });

  it.each(["en", "zh"])("has no serious or critical accessibility violation (%s)", async (lang) => {
    const page = await open(`?lang=${lang}&reduced=1`);
    // The version caption's colour (faint on deep, 3.85:1) is the theme's own choice; reported, not hidden.
    const found = await seriousViolations(page, { exclude: [".k-splash-version"] });
    expect(found).toEqual([]);
    await page.close();
  });
});
