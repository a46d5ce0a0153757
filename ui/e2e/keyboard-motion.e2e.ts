// Every screen of the main area by keyboard alone (Tab, Enter, Space, Escape), each Tab stop with a
// visible ring; and, with reduced motion on, nothing moves as the screens change or after.
import type { Page } from "playwright-core";
import { LAYOUTS, moving, openWithKey, sharedBrowser } from "./browser";

const { browser, url } = sharedBrowser();

interface Stop {
  name: string;
  ring: boolean;
  inView: boolean;
}

/** The focused control: its name, whether a ring is drawn, and whether it is in view; null off-page. */
const focused = (page: Page): Promise<Stop | null> =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return null;
    const s = getComputedStyle(el);
    // Text fields show focus in their own border, turned lantern.
    const probe = document.body.appendChild(document.createElement("i"));
    probe.style.color = "var(--c-lantern)";
    const lantern = getComputedStyle(probe).color;
    probe.remove();
    const field = el.matches("input, textarea");
    const ring =
      el.matches(":focus-visible") &&
      ((s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0) ||
        (!field && s.boxShadow !== "none") ||
        (field && (s.borderTopColor === lantern || s.boxShadow.startsWith(lantern))));
    const r = el.getBoundingClientRect();
    const inView = r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
    const name = (el.getAttribute("aria-label") ?? el.innerText ?? "").replace(/\s+/g, " ");
    return { name: name.trim() || `<${el.tagName.toLowerCase()} ${el.className}>`, ring, inView };
  });

const path = (page: Page): Promise<string | null> =>
  page.evaluate(() => document.querySelector<HTMLElement>(".k-tab-content")?.dataset.path ?? null);

/** One full round of Tab from where focus is, until it leaves the page or comes round again. */
async function tabRound(page: Page): Promise<Stop[]> {
  const stops: Stop[] = [];
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press("Tab");
    const stop = await focused(page);
    if (!stop) {
      if (stops.length) break;
      continue;
    }
    if (stops[0]?.name === stop.name) break;
    stops.push(stop);
  }
  return stops;
}

/** Tabs to the first control whose name matches, then presses `key` on it. */
async function press(page: Page, name: RegExp, key = "Enter"): Promise<void> {
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press("Tab");
    const stop = await focused(page);
    if (stop && name.test(stop.name)) {
      await page.keyboard.press(key);
      return;
    }
  }
  throw new Error(`no control named ${name} on ${await path(page)}`);
}

/** Nothing moves: no running animation or transition, and two frames 300 ms apart are the same. */
async function expectStill(page: Page, where: string): Promise<void> {
  expect({ where, moving: await moving(page) }).toEqual({ where, moving: [] });
  const first = await page.screenshot();
  await page.waitForTimeout(300);
  expect(first.equals(await page.screenshot()), `${where} changed while idle`).toBe(true);
}

/** Every Tab stop on the screen has a name and a visible ring, and comes into view. */
async function expectKeyboardReady(page: Page, where: string): Promise<Stop[]> {
  const stops = await tabRound(page);
  expect(stops.length, `${where} has no Tab stop`).toBeGreaterThan(0);
  const bad = stops.filter((s) => !s.ring || !s.inView || s.name.startsWith("<"));
  expect({ where, bad }).toEqual({ where, bad: [] });
  return stops;
}

// [control to press, key, the path it shows]; Back returns to the screen the previous row left.
const WALK: [RegExp, string, string][] = [
  [/^Places$/, "Enter", "/places"],
  [/^Help$/, "Space", "/help"],
  [/^How to use Kestrun/, "Enter", "/help/use"],
  [/^Back$/, "Enter", "/help"],
  [/^Run diagnostics/, "Enter", "/help/diag"],
  [/^Back$/, "Enter", "/help"],
  [/^Talk to us/, "Enter", "/help/contact"],
  [/^Back$/, "Enter", "/help"],
  [/^Account$/, "Enter", "/account"],
  [/^My key/, "Enter", "/account/key"],
  [/^Back$/, "Enter", "/account"],
  [/^Devices/, "Enter", "/account/devices"],
  [/^Back$/, "Enter", "/account"],
  [/^Updates/, "Space", "/account/updates"],
  [/^Back$/, "Enter", "/account"],
  [/^Settings/, "Enter", "/account/settings"],
  [/^Apps outside the tunnel/, "Enter", "/account/apps"],
  [/^Back$/, "Enter", "/account/settings"],
  [/^Language and about/, "Enter", "/account/language"],
  [/^Licences/, "Enter", "/account/licenses"],
  [/^Back$/, "Enter", "/account/language"],
  [/^Back$/, "Enter", "/account/settings"],
  [/^Back$/, "Enter", "/account"],
  [/^Home$/, "Enter", "/"],
];

describe("keyboard only, reduced motion on", () => {
  it("reaches every screen of the main area; every stop shows its ring; nothing moves", async () => {
    const page = await openWithKey(browser(), url(), { reducedMotion: true });
    const home = await expectKeyboardReady(page, "/");
    expect(home.map((s) => s.name)).toEqual(
      expect.arrayContaining(["Home", "Places", "Help", "Account"]),
    );
    await expectStill(page, "/");
    const seen = new Set<string>(["/"]);
    for (const [name, key, to] of WALK) {
      await press(page, name, key);
      await expect.poll(() => path(page)).toBe(to);
      // straight after the change: the tab highlight jumps, the content does not fade in
      expect({ to, moving: await moving(page) }).toEqual({ to, moving: [] });
      if (seen.has(to)) continue;
      seen.add(to);
      await expectKeyboardReady(page, to);
      await expectStill(page, to);
    }
    expect(seen.size).toBe(14);
    await page.close();
  });

  it("settings: Space flips a switch; the removal dialog keeps focus and Escape cancels", async () => {
    const page = await openWithKey(browser(), url());
    await press(page, /^Account$/);
    await press(page, /^Settings/);
    await expect.poll(() => path(page)).toBe("/account/settings");
    await press(page, /^Kill switch, Off$/, "Space");
    expect((await focused(page))?.name).toBe("Kill switch, On");

    await press(page, /^Remove the key from this device/);
    const dialog = page.getByRole("alertdialog", { name: "Remove the key?" });
    await dialog.waitFor();
    expect(await moving(page)).toEqual([]);
    const inside = [await focused(page)];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press("Tab");
      inside.push(await focused(page));
    }
    expect(inside.map((s) => s?.name)).toEqual(["Cancel", "Remove", "Cancel", "Remove"]);
    expect(inside.every((s) => s?.ring)).toBe(true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect((await focused(page))?.name).toMatch(/^Remove the key from this device/);
    expect(await page.evaluate(() => localStorage.getItem("secret.accessKey"))).not.toBeNull();
    await page.close();
  });

  it("tablet landscape: the side navigation works by keyboard", async () => {
    const page = await openWithKey(browser(), url(), { size: LAYOUTS["tablet-landscape"] });
    const stops = await expectKeyboardReady(page, "/ (landscape)");
    expect(stops.map((s) => s.name)).toEqual(
      expect.arrayContaining(["Home", "Places", "Help", "Account"]),
    );
    await press(page, /^Account$/);
    await expect.poll(() => path(page)).toBe("/account");
    await expectKeyboardReady(page, "/account (landscape)");
    await expectStill(page, "/account (landscape)");
    await page.close();
  });
});

describe("onboarding, reduced motion on", () => {
  it("splash and welcome pages stand still; Next and Skip work by keyboard", async () => {
    const page = await browser().newPage({ viewport: LAYOUTS.phone, reducedMotion: "reduce" });
    await page.goto(url());
    await page.waitForSelector('[data-testid="font-cover"]', { state: "detached" });
    // the splash changes on its own (the mascot wakes, the welcome page follows) but never moves
    for (let i = 0; i < 4; i++) {
      expect(await moving(page)).toEqual([]);
      await page.waitForTimeout(250);
    }
    const next = page.getByRole("button", { name: "Next" });
    await next.waitFor({ timeout: 5000 });
    await expectStill(page, "welcome 1");
    const pages = await expectKeyboardReady(page, "welcome 1");
    expect(pages.map((s) => s.name)).toEqual(expect.arrayContaining(["Skip", "Next"]));
    await press(page, /^Next$/, "Space");
    expect(await moving(page)).toEqual([]);
    await expectStill(page, "welcome 2");
    await press(page, /^Skip$/);
    await page.getByRole("textbox", { name: "Kestrun Key" }).waitFor();
    expect(await moving(page)).toEqual([]);
    await expectKeyboardReady(page, "key entry");
    await page.close();
  });
});
