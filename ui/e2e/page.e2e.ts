import type { Browser } from "playwright-core";
import { launchChromium, serveDist, type PageServer } from "./browser";

let browser: Browser;
let server: PageServer;

beforeAll(async () => {
  server = await serveDist();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("built page", () => {
  it("loads every file it asks for and runs without errors", async () => {
    const page = await browser.newPage();
    const problems: string[] = [];
    page.on("pageerror", (e) => problems.push(`error: ${e.message}`));
    page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
    page.on("response", (r) => r.status() >= 400 && problems.push(`${r.status()} ${r.url()}`));
    await page.goto(server.url, { waitUntil: "networkidle" });
    expect(await page.locator("#root").count()).toBe(1);
    expect(problems).toEqual([]);
    await page.close();
  });
});
