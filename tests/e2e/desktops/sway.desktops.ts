// sway (a wlroots compositor), headless, with its bar's tray: the window, the tray icon as the bar
// draws it, and the menu.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { ICON_ARCH, ICON_TILE, complaints, trayLabels } from "./lib/expect";
import { APP_ID } from "./lib/files";
import { withDesktop } from "./lib/helper";
import { pixelsOf, type Rect } from "./lib/images";
import { waitFor } from "./lib/proc";
import { SwaySession } from "./lib/sessions";
import { programTray } from "./lib/tray";

const sway = new SwaySession();
const helper = withDesktop(sway);
const [open, disconnect, quit] = trayLabels("en") as [string, string, string];
afterEach(async () => {
  await sway.stopApps();
  helper.state = "down";
});

/** The bar's strip along the top of the screen: above the workspace. */
async function bar(): Promise<Rect> {
  interface Node {
    type: string;
    rect: Rect;
    nodes?: Node[];
  }
  const find = (n: Node): Node | null =>
    n.type === "workspace" ? n : ((n.nodes ?? []).map(find).find(Boolean) ?? null);
  const workspace = find((await sway.swaymsg("-t", "get_tree")) as Node)!;
  return { x: 0, y: 0, width: 1280, height: workspace.rect.y };
}

/** Waits until the bar draws the product icon (its two colours) in its tray; the shot's path. */
async function iconInBar(state: string): Promise<string> {
  const strip = await bar();
  return waitFor("the product icon in the bar", async () => {
    const shot = await sway.screenshot(state);
    return (await pixelsOf(shot, strip, ICON_ARCH)) > 8 &&
      (await pixelsOf(shot, strip, ICON_TILE, 3)) > 20
      ? shot
      : null;
  });
}

test("a native Wayland window with the desktop entry's app id; the bar's tray shows the icon and its menu acts", async () => {
  const empty = await sway.screenshot("empty");
  expect(
    await pixelsOf(empty, await bar(), ICON_ARCH),
    "no amber in the bar before the program",
  ).toBe(0);

  helper.state = "up";
  const app = sway.launch();
  const w = await sway.shownWindow();
  expect(w).toMatchObject({ native: true, appId: APP_ID });
  await sway.pageShown("window");
  const item = await programTray(sway.bus);
  expect(await item.property("IconName")).toBe(APP_ID);
  await iconInBar("tray");

  await waitFor(
    "Disconnect enabled with the tunnel up",
    async () => (await item.menu()).find((i) => i.label === disconnect)?.enabled,
  );
  expect(await item.labels()).toEqual([open, disconnect, quit]);
  const before = helper.count("disconnect");
  await item.click(disconnect);
  await waitFor("the helper's disconnect", () => helper.count("disconnect") > before);

  // The bar is a tray host: closing hides the window, Open brings it back.
  await sway.closeWindow();
  await waitFor("the window hidden", async () => (await sway.programWindows()).length === 0);
  expect(app.running).toBe(true);
  await sway.screenshot("closed");
  await item.click(open);
  await sway.shownWindow();

  await item.click(quit);
  expect(await app.wait(20_000)).toBe(0);
  expect(complaints(app)).toEqual([]);
});

test("without the package's icons (a build tree, an AppImage) the bar draws the program's own copy", async () => {
  rmSync(join(sway.share, "icons"), { recursive: true, force: true });
  const app = sway.launch(["--minimized"]);
  await programTray(sway.bus);
  await iconInBar("tray-own-icon");
  await app.stop();
  expect(complaints(app)).toEqual([]);
});
