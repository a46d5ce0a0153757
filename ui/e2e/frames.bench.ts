// `make bench`: the longest frame while a screen changes. The built page in Chromium, a stored key,
// motion on; each tab of the bar (or side navigation) pressed in turn, rounds × three layouts. The
// frame times are the gaps between animation frames from the press until 700 ms after it.
// Prints figures beside the budget; asserts nothing.   npx tsx e2e/frames.bench.ts [rounds]
import { LAYOUTS, launchChromium, openWithKey, serveDist } from "./browser";

const ROUNDS = Number(process.argv[2] ?? 5);
const BUDGET_MS = 50;
const WATCH_MS = 700;

const server = await serveDist();
const browser = await launchChromium();
try {
  for (const [name, size] of Object.entries(LAYOUTS)) {
    const page = await openWithKey(browser, server.url, { size, reducedMotion: false });
    await page.waitForTimeout(2000); // the start's fade and first measurements settle
    const frames: number[] = [];
    let worst = { ms: 0, to: "" };
    for (let round = 0; round < ROUNDS; round++) {
      for (const i of [1, 2, 3, 0]) {
        const tab = page.locator("[role=tab]").nth(i);
        const to = (await tab.getAttribute("aria-label")) ?? (await tab.innerText());
        // A string, not a function: the TypeScript loader would wrap a function in helpers
        // that the page does not have.
        await page.evaluate(`{
          window.__gaps = [];
          let last = performance.now();
          const end = last + ${WATCH_MS};
          const step = (now) => {
            window.__gaps.push(now - last);
            last = now;
            if (now < end) requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }`);
        await tab.click();
        await page.waitForTimeout(WATCH_MS + 100);
        const gaps = (await page.evaluate("window.__gaps")) as number[];
        // The first gap runs from the set-up to the first frame, before the press.
        for (const g of gaps.slice(1)) {
          frames.push(g);
          if (g > worst.ms) worst = { ms: g, to: to.trim() };
        }
      }
    }
    frames.sort((a, b) => a - b);
    const p95 = frames[Math.floor(frames.length * 0.95)] ?? 0;
    const over = frames.filter((f) => f > BUDGET_MS).length;
    console.log(
      `frames: ${name}: longest ${worst.ms.toFixed(1)} ms (switching to ${worst.to}), p95 ${p95.toFixed(1)} ms, ` +
        `${over} of ${frames.length} frames over ${BUDGET_MS} ms in ${ROUNDS * 4} tab switches; budget: none over ${BUDGET_MS} ms`,
    );
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
