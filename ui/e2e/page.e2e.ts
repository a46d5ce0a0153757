import { C } from "../theme/tokens";
import { LAYOUTS, sharedBrowser } from "./browser";

const { browser, url } = sharedBrowser();

describe("built page", () => {
  it("loads every file it asks for and runs without errors", async () => {
    const page = await browser().newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(`error: ${e.message}`));
    page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
    page.on("response", (r) => r.status() >= 400 && problems.push(`${r.status()} ${r.url()}`));
    await page.goto(url(), { waitUntil: "networkidle" });
    expect(await page.locator("#root").count()).toBe(1);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("starts deep, lifts the font cover within a second, and shows the splash", async () => {
    const page = await browser().newPage({ viewport: LAYOUTS.phone });
    await page.goto(url(), { waitUntil: "commit" });
    const hex = (n: number) => `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
    const deep = hex(parseInt(C.deep.slice(1), 16));
    expect(
      await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor),
    ).toBe(deep);
    await page.waitForSelector('[data-testid="font-cover"]', { state: "detached", timeout: 1500 });
    const heading = page.getByRole("heading", { name: "Kestrun" });
    expect(await heading.evaluate((e) => getComputedStyle(e).fontFamily.split(",")[0])).toBe(
      "Fraunces-400",
    );
    expect(await heading.evaluate((e) => getComputedStyle(e).fontSize)).toBe("56px");
    // the arch: min(230, 0.58 × the phone width) = 230 wide; its mascot wakes after 800 ms
    const arch = page.locator("svg[data-state]");
    expect(await arch.evaluate((e) => e.getBoundingClientRect().width)).toBe(230);
    await expect
      .poll(() => arch.locator("svg[data-mood]").last().getAttribute("data-mood"))
      .toBe("awake");
    await page.close();
  });
});
