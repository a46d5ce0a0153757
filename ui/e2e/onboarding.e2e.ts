// The first run in Chromium on the built page: a scripted shell in the page, the service's requests
// carried to the real dev service, every step by keyboard.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { DEMO_KEYS, LAYOUT_SIZES } from "../logic/testing/facts";
import { launchChromium, moving, seriousViolations, serveDist, type PageServer } from "./browser";

const KIT = join(__dirname, "..", "..", "tools", "dev-service", "src", "testing.ts");
const API = "https://api.kestrun.test";

interface Kit {
  startDevService(): Promise<{ apiBase: string; caFile: string; stop(): Promise<void> }>;
  httpsRequest(
    url: string,
    o: { ca: Buffer; method?: string; headers?: Record<string, string>; body?: string },
  ): Promise<{ status: number; text: string }>;
}

let browser: Browser;
let server: PageServer;
let kit: Kit;
let svc: Awaited<ReturnType<Kit["startDevService"]>>;
let ca: Buffer;

beforeAll(async () => {
  kit = (await import(/* @vite-ignore */ KIT)) as Kit;
  svc = await kit.startDevService();
  ca = readFileSync(svc.caFile);
  server = await serveDist();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  await svc?.stop();
});

// The desktop shell as the page sees it; `tunnel_prepare` refuses once when asked to.
const SHELL = `(() => {
  const secrets = {};
  window.__secrets = secrets;
  let refuse = Number(localStorage.getItem("e2e.refuse") || 0);
  window.__calls = [];
  window.kestrunShell = {
    invoke(command, args) {
      window.__calls.push(command);
      switch (command) {
        case "secret_get": return Promise.resolve(secrets[args.name] ?? null);
        case "secret_set": secrets[args.name] = args.value; return Promise.resolve(null);
        case "secret_remove": delete secrets[args.name]; return Promise.resolve(null);
        case "device_name": return Promise.resolve("e2e-pc");
        case "tunnel_state": return Promise.resolve("down");
        case "tunnel_prepare":
          if (refuse > 0) { refuse--; return Promise.reject("backend"); }
          return Promise.resolve(true);
        case "tunnel_stats": return Promise.resolve({ rxBytes: 0, txBytes: 0, handshakeAgeSec: null, connectedAt: null });
        case "ping": return Promise.resolve(20);
        case "plugin:autostart|is_enabled": return Promise.resolve(false);
        default: return Promise.resolve(null);
      }
    },
    listen() { return Promise.resolve(() => {}); },
  };
})();`;

/** Everything each page wrote to its console, and its uncaught errors. */
const consoleOf = new WeakMap<Page, string[]>();

async function open(options: { offline?: boolean; refuse?: number } = {}): Promise<Page> {
  const page = await browser.newPage({
    viewport: LAYOUT_SIZES.phone,
    reducedMotion: "reduce",
  });
  const lines: string[] = [];
  consoleOf.set(page, lines);
  page.on("console", (m) => lines.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => lines.push(`error: ${e.message}`));
  await page.addInitScript(`localStorage.setItem("e2e.refuse", "${options.refuse ?? 0}");`);
  await page.addInitScript(SHELL);
  await page.route(`${API}/**`, async (route) => {
    if (options.offline) return route.abort("internetdisconnected");
    const req = route.request();
    if (req.method() === "OPTIONS")
      return route.fulfill({
        status: 204,
        headers: {
          "access-control-allow-origin": "*",
          "access-control-allow-headers": "*",
          "access-control-allow-methods": "GET, POST, DELETE",
        },
      });
    const url = new URL(req.url());
    const answer = await kit.httpsRequest(`${svc.apiBase}${url.pathname}${url.search}`, {
      ca,
      method: req.method(),
      headers: await req.allHeaders(),
      body: req.postData() ?? undefined,
    });
    await route.fulfill({
      status: answer.status,
      body: answer.text,
      headers: { "access-control-allow-origin": "*", "content-type": "application/json" },
    });
  });
  await page.goto(server.url);
  return page;
}

/** Splash, then Skip by keyboard to the key entry, then the key typed and Enter. */
async function enterKey(page: Page, key: string): Promise<void> {
  await page.getByRole("link", { name: "Skip" }).waitFor({ timeout: 5000 });
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  const field = page.getByRole("textbox", { name: "Kestrun Key" });
  await field.waitFor();
  await field.focus();
  await page.keyboard.type(key.toLowerCase());
  await page.keyboard.press("Enter");
}

// The picture of the system prompt keeps the prompt's own faint greys; it is read as one image.
const axeFindings = (page: Page) =>
  seriousViolations(page, { exclude: [".k-splash-version", ".k-sysdialog"] });

describe("first run", () => {
  it("valid key, by keyboard: permission refused once and retried, first destination, Home", async () => {
    const page = await open({ refuse: 1 });
    await enterKey(page, DEMO_KEYS.valid);
    await page.getByRole("heading", { name: "Allow the tunnel" }).waitFor({ timeout: 8000 });
    // reduced motion: the pictured system prompt is there at once
    expect(await moving(page)).toEqual([]);
    expect(await axeFindings(page)).toEqual([]);
    await page.getByRole("button", { name: "Continue" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("alert").filter({ hasText: "administrator password" }).waitFor();
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Where to first?" }).waitFor();
    expect(await axeFindings(page)).toEqual([]);
    await page.getByRole("button", { name: "Connect" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("tab", { name: "Home" }).waitFor();
    const calls = await page.evaluate(() => (window as unknown as { __calls: string[] }).__calls);
    expect(calls.filter((c) => c === "tunnel_prepare").length).toBeGreaterThanOrEqual(2);
    await page.close();
  });

  it("the key stays in the shell's secret store: not in page storage, console, or the masked key", async () => {
    const key = DEMO_KEYS.valid;
    // what the masked form hides; the last group is shown on purpose
    const hidden = key.split("-").slice(1, 3).join("-");
    const page = await open();
    const leaks = async (): Promise<string[]> => {
      const storage = await page.evaluate(() =>
        JSON.stringify([{ ...localStorage }, { ...sessionStorage }, document.cookie]),
      );
      const places = { storage, console: (consoleOf.get(page) ?? []).join("\n") };
      return Object.entries(places)
        .filter(([, text]) => text.includes(key) || text.includes(hidden))
        .map(([where]) => where);
    };
    await enterKey(page, key);
    await page.getByRole("button", { name: "Continue" }).click({ timeout: 8000 });
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByRole("tab", { name: "Home" }).waitFor();
    expect(await leaks()).toEqual([]);
    const secrets = await page.evaluate(
      () => (window as unknown as { __secrets: object }).__secrets,
    );
    expect(secrets).toMatchObject({ accessKey: key });

    await page.getByRole("tab", { name: "Account" }).click();
    await page.getByRole("button", { name: /^My key/ }).click();
    const box = page.getByTestId("key-box-key");
    const shown = (): Promise<string> => page.evaluate(() => document.body.outerHTML);
    expect(await box.innerText()).toBe(`KST-••••-••••-${key.slice(-4)}`);
    expect(await shown()).not.toContain(hidden);
    // the check sees the key when it is on screen
    await page.getByRole("button", { name: "Show" }).click();
    expect(await shown()).toContain(key);
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("button", { name: /^My key/ }).click();
    expect(await box.getAttribute("data-revealed")).toBe("false");
    expect(await shown()).not.toContain(hidden);
    expect(await leaks()).toEqual([]);
    await page.close();
  });

  it("a full key shows the device limit; removing one goes on", async () => {
    const page = await open();
    await enterKey(page, DEMO_KEYS.full);
    await page.getByRole("heading", { name: "3 of 3 devices are used" }).waitFor({ timeout: 8000 });
    expect(await axeFindings(page)).toEqual([]);
    const rows = page.getByRole("radio");
    expect(await rows.count()).toBe(3);
    await rows.first().click();
    await page.getByRole("button", { name: "Remove selected and continue" }).click();
    await page.getByRole("heading", { name: "Allow the tunnel" }).waitFor({ timeout: 8000 });
    await page.close();
  });

  it.each([
    ["unknown", DEMO_KEYS.unknown, "This key does not match any purchase", true],
    ["blocked", DEMO_KEYS.blocked, "This key has been disabled", false],
    ["rate-limited", DEMO_KEYS.rateLimited, "Too many attempts", false],
    ["badly formed", "KST-12", "The format is KST-XXXX-XXXX-XXXX.", true],
  ])("%s key: its message, tip %s", async (_, key, message, tip) => {
    const page = await open();
    await enterKey(page, key);
    await page.getByRole("alert").filter({ hasText: message }).waitFor({ timeout: 8000 });
    expect(await page.getByText("Tip", { exact: true }).count()).toBe(tip ? 1 : 0);
    expect(await axeFindings(page)).toEqual([]);
    await page.close();
  });

  it("without a network: the unreachable message and no tip", async () => {
    const page = await open({ offline: true });
    await enterKey(page, DEMO_KEYS.valid);
    await page
      .getByRole("alert")
      .filter({ hasText: "Cannot reach the server" })
      .waitFor({ timeout: 15000 });
    expect(await page.getByText("Tip", { exact: true }).count()).toBe(0);
    await page.close();
  });
});
