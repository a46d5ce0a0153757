import type { Page } from "playwright-core";
import { LAYOUTS, openWithKey, seriousViolations, sharedBrowser } from "./browser";

const { browser, url } = sharedBrowser();

/** The page with a stored key and onboarding done, past its splash, on Home. */
const openHome = (size: { width: number; height: number }, lang = "en"): Promise<Page> =>
  openWithKey(browser(), url(), { size, lang });

/** The main area's texts that run past a side of the window. */
const pastTheSides = (page: Page): Promise<string[]> =>
  page.$$eval(".k-main *", (all) =>
    all
      .filter((e) => e.childElementCount === 0 && (e.textContent ?? "").trim() !== "")
      .filter((e) => {
        const r = e.getBoundingClientRect();
        return r.width > 0 && (r.left < -0.5 || r.right > window.innerWidth + 0.5);
      })
      .map((e) => (e.textContent ?? "").trim()),
  );

const EVERY_LAYOUT_AND_LANGUAGE = ["en", "fr", "ru", "zh"].flatMap((lang) =>
  Object.entries(LAYOUTS).map(([layout, size]) => [layout, lang, size] as const),
);

describe("main area", () => {
  it.each([
    [599, 900, "bar"],
    [600, 900, "bar"],
    [900, 600, "side"],
    [900, 599, "bar"],
    [700, 700, "bar"],
  ])("%i x %i shows the %s navigation", async (width, height, nav) => {
    const page = await openHome({ width, height });
    expect(await page.locator(nav === "side" ? ".k-sidenav" : ".k-tabbar").count()).toBe(1);
    await page.close();
  });

  it("switches layout live on resize and keeps the path", async () => {
    const page = await openHome({ width: 900, height: 700 });
    await page.getByRole("tab", { name: "Places" }).click();
    expect(await page.locator(".k-sidenav").count()).toBe(1);
    await page.setViewportSize({ width: 500, height: 700 });
    await page.waitForSelector(".k-tabbar");
    expect(await page.locator(".k-sidenav").count()).toBe(0);
    expect(await page.getByRole("tab", { name: "Places" }).getAttribute("aria-selected")).toBe(
      "true",
    );
    await page.close();
  });

  it("tabs: four in order, one selected, the highlight under the active one", async () => {
    const page = await openHome(LAYOUTS.phone);
    const tabs = page.getByRole("tab");
    expect(await tabs.allInnerTexts()).toEqual(["Home", "Places", "Help", "Account"]);
    await tabs.nth(1).click();
    const box = await page.locator(".k-tabbar").boundingBox();
    await expect
      .poll(async () => (await page.getByTestId("tab-highlight").boundingBox())?.x)
      .toBeCloseTo((box?.x ?? 0) + 1.5 * (LAYOUTS.phone.width / 4) - 28, 0);
    await page.close();
  });

  it("Places at phone width draws doors min(C − 14, 132) wide", async () => {
    const page = await openHome(LAYOUTS.phone);
    await page.getByRole("tab", { name: "Places" }).click();
    const row = await page.locator(".k-door-row").boundingBox();
    const C = ((row?.width ?? 0) - 24) / 3;
    const door = await page.locator(".k-door").first().boundingBox();
    expect(door?.width).toBeCloseTo(Math.min(C - 14, 132), 0);
    await page.close();
  });

  it("Places: the tags at the end of the coming-next rows sit on the rows' centre line", async () => {
    const page = await openHome(LAYOUTS.phone);
    await page.getByRole("tab", { name: "Places" }).click();
    const offsets = await page.$$eval(".k-row", (rows) =>
      rows.flatMap((row) => {
        const tag = row.querySelector(".k-tag");
        if (!tag) return [];
        const a = row.getBoundingClientRect();
        const b = tag.getBoundingClientRect();
        return [Math.abs(a.top + a.height / 2 - (b.top + b.height / 2))];
      }),
    );
    expect(offsets.length).toBeGreaterThan(0);
    for (const off of offsets) expect(off).toBeLessThan(1);
    await page.close();
  });

  it.each(["en", "zh"])(
    "Home and Places have no serious accessibility violation (%s)",
    async (l) => {
      const page = await openHome(LAYOUTS.phone, l);
      for (const tab of [0, 1]) {
        await page.getByRole("tab").nth(tab).click();
        // The doors and the destination line carry the labels their design gives (name and
        // measurement), shorter than their visible text; only that finding, only there, passes.
        const found = await seriousViolations(page, {
          designed: { rule: "label-content-name-mismatch", targets: /k-door-col|k-dest-line/ },
        });
        expect(found).toEqual([]);
      }
      await page.close();
    },
  );

  it.each(Object.entries(LAYOUTS))(
    "%s: the arch stands on the floor of its area, the headline right under the top bar",
    async (layout, size) => {
      const page = await openHome(size);
      await page.waitForSelector(".k-arch-area .k-arch-press");
      const [area, arch] = await Promise.all([
        page.locator(".k-arch-area").boundingBox(),
        page.locator(".k-arch-area .k-arch-press").boundingBox(),
      ]);
      expect((arch?.y ?? 0) + (arch?.height ?? 0)).toBeCloseTo(
        (area?.y ?? 0) + (area?.height ?? 0),
        0,
      );
      // The 1 px floor line covers one row of pixels, not half of two; and the drawing it belongs to
      // stands on a whole pixel, since WebKit draws a drawing that does not at the nearest one.
      const { line, top } = await page.$eval(".k-arch-area svg[data-state]", (svg) => {
        const floor = svg.querySelector("[data-part=floor]")?.getBoundingClientRect();
        return {
          line: floor ? (floor.top + floor.bottom) / 2 : NaN,
          top: svg.getBoundingClientRect().top,
        };
      });
      expect(Math.abs(line - Math.floor(line) - 0.5)).toBeLessThan(0.02);
      expect(Math.abs(top - Math.round(top))).toBeLessThan(0.02);
      const gaps: Record<string, number> = { phone: 20, "tablet-portrait": 28 };
      const gap = gaps[layout];
      if (gap !== undefined) {
        // No banner: nothing but the headline's own gap under the top bar.
        const top = await page.locator(".k-home-top").boundingBox();
        const headline = await page.locator(".k-home-top ~ div").first().boundingBox();
        expect((headline?.y ?? 0) - (top?.y ?? 0) - (top?.height ?? 0)).toBeCloseTo(gap, 0);
      }
      await page.close();
    },
  );

  it.each(EVERY_LAYOUT_AND_LANGUAGE)(
    "%s, %s: Home and Places keep every text inside the window",
    async (_layout, lang, size) => {
      const page = await openHome(size, lang);
      for (const [tab, name] of [
        [0, "Home"],
        [1, "Places"],
      ] as const) {
        await page.getByRole("tab").nth(tab).click();
        expect(await pastTheSides(page), name).toEqual([]);
      }
      await page.close();
    },
  );
});
