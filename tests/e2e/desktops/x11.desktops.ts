// X11 (Xvfb, no window manager) with the stand-in tray host, and without one: the window's class
// and icon as X11 docks read them, the tray item, and a close that never strands the window.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { complaints, trayLabels } from "./lib/expect";
import { APP_ID, embeddedIconSizes, iconPng } from "./lib/files";
import { FakeHelper } from "./lib/helper";
import { sleep, waitFor } from "./lib/proc";
import { X11Session } from "./lib/sessions";
import { programTray } from "./lib/tray";

const helper = new FakeHelper();
const [open, , quit] = trayLabels("en") as [string, string, string];

beforeAll(async () => {
  await helper.start();
});
afterAll(async () => {
  await helper.stop();
});

describe("with a tray host", () => {
  const x11 = new X11Session("x11");
  beforeAll(() => x11.start());
  afterAll(() => x11.stop());

  test("WM_CLASS and the window icon name the product; the tray item carries its icon", async () => {
    const app = x11.launch();
    const w = await x11.shownWindow();
    expect(w.appId).toBe(APP_ID);
    const [id] = await x11.programIds();
    // Docks match StartupWMClass against either half.
    expect(await x11.wmClass(id!)).toEqual([APP_ID, APP_ID]);
    // The program's own icon at every size a dock or a switcher draws (GTK leaves out what would
    // not fit in one X request).
    const icons = await x11.netWmIcons(id!);
    expect(icons.map((i) => i.width)).toEqual(
      expect.arrayContaining(embeddedIconSizes().filter((s) => s <= 128)),
    );
    expect(icons.every((i) => i.width === i.height)).toBe(true);
    await x11.pageShown("window");

    const item = await programTray(x11.bus);
    expect(await item.property("IconName")).toBe(APP_ID);
    const themePath = (await item.property("IconThemePath")) as string;
    expect(
      readFileSync(join(themePath, `${APP_ID}.png`)).equals(iconPng(64)),
      "the unthemed copy",
    ).toBe(true);

    await x11.closeWindow();
    await waitFor("the window hidden", async () => (await x11.windows()).every((x) => x.minimized));
    await item.click(open);
    await x11.shownWindow();
    await item.click(quit);
    expect(await app.wait(20_000)).toBe(0);
    expect(complaints(app)).toEqual([]);
  });
});

describe("without a tray host", () => {
  const x11 = new X11Session("x11-no-tray", false);
  beforeAll(() => x11.start());
  afterAll(() => x11.stop());

  test("closing the window keeps it mapped for a window manager to minimise, and prints nothing", async () => {
    const app = x11.launch();
    await x11.shownWindow();
    await x11.closeWindow();
    await sleep(1500);
    // Minimised (there is no window manager here to carry it out), never hidden.
    expect(await x11.programIds()).toHaveLength(1);
    expect(app.running).toBe(true);
    await app.stop();
    expect(complaints(app)).toEqual([]);
  });
});
