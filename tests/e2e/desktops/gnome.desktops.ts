// GNOME Shell 43 on Wayland, headless, with the AppIndicator extension (as Debian and Ubuntu ship
// it) and the package's files installed: the window, the top bar, the tray and its menu.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  ICON_ARCH,
  ICON_ARCH_GREY,
  ICON_TILE,
  ICON_TILE_GREY,
  complaints,
  trayLabels,
} from "./lib/expect";
import { APP_ID, embeddedIconSizes, iconPng } from "./lib/files";
import { withDesktop } from "./lib/helper";
import { pixelsOf, type Rect } from "./lib/images";
import { sleep, waitFor } from "./lib/proc";
import { GnomeSession, programGone, programPids, type AppRun } from "./lib/sessions";
import { programTray } from "./lib/tray";
import { Driver } from "./lib/webdriver";

const gnome = new GnomeSession("gnome");
const helper = withDesktop(gnome);
beforeEach(() => {
  helper.state = "down";
});
afterEach(async () => {
  await gnome.stopApps();
});

async function quitFromTray(app: AppRun, quit: string): Promise<void> {
  const item = await programTray(gnome.bus);
  const before = helper.count("disconnect");
  await item.click(quit);
  expect(await app.wait(20_000)).toBe(0);
  expect(helper.count("disconnect")).toBeGreaterThan(before);
}

/** A rectangle of an actor of GNOME Shell's own, on the stage. */
function actorRect(js: string): string {
  return `(() => { const a = ${js}; const [x, y] = a.get_transformed_position(); const [width, height] = a.get_transformed_size(); return { x, y, width, height }; })()`;
}

test("the window is a native Wayland client that the top bar names Kestrun, with the product icon", async () => {
  const app = await gnome.launchFromLauncher();
  await gnome.shownWindow();
  const w = await waitFor(
    "the window focused",
    async () => (await gnome.programWindows()).find((x) => x.focused) ?? null,
  );
  expect(w).toMatchObject({
    native: true,
    appId: APP_ID,
    app: `${APP_ID}.desktop`,
    appName: "Kestrun",
  });
  expect(w.rect.width).toBe(430);

  const bar = (await gnome.eval(`(() => { const m = Main.panel.statusArea.appMenu;
    return { label: m._label.text, app: m._targetApp.get_id(), icon: m._targetApp.get_icon().to_string() }; })()`)) as Record<
    string,
    string
  >;
  expect(bar).toEqual({ label: "Kestrun", app: `${APP_ID}.desktop`, icon: APP_ID });
  // The window list of the overview and Alt+Tab name windows by the same matched entry.
  expect(await gnome.eval(`Shell.WindowTracker.get_default().focus_app.get_name()`)).toBe(
    "Kestrun",
  );

  const shot = await gnome.pageShown("window");
  const barRect = (await gnome.eval(actorRect("Main.panel.statusArea.appMenu"))) as Rect;
  expect(
    await pixelsOf(shot, barRect, ICON_TILE_GREY, 1),
    "the product icon's tile in the top bar",
  ).toBeGreaterThan(80);
  expect(
    await pixelsOf(shot, barRect, ICON_ARCH_GREY, 1),
    "the product icon's arch in the top bar",
  ).toBeGreaterThan(8);

  await quitFromTray(app, trayLabels("en")[2]!);
  expect(complaints(app)).toEqual([]);
});

test("an X11 start (through Xwayland) is matched to the desktop entry by its WM_CLASS", async () => {
  const app = await gnome.launchFromLauncher([], { GDK_BACKEND: "x11", ...(await gnome.x11Env()) });
  const w = await gnome.shownWindow();
  expect(w).toMatchObject({
    native: false,
    appId: APP_ID,
    app: `${APP_ID}.desktop`,
    appName: "Kestrun",
  });
  await quitFromTray(app, trayLabels("en")[2]!);
  expect(complaints(app)).toEqual([]);
});

test("a second start raises the first window, from the tray or minimised", async () => {
  const app = await gnome.launchFromLauncher();
  await gnome.shownWindow();
  const cases = [
    { away: "tray", start: "the dash" },
    { away: "minimised", start: "the dash" },
    // Launchers that hand over XDG_ACTIVATION_TOKEN alone, without DESKTOP_STARTUP_ID.
    { away: "minimised", start: "XDG_ACTIVATION_TOKEN" },
  ] as const;
  for (const { away, start } of cases) {
    const name = `${away}, second start from ${start}`;
    if (away === "tray") await gnome.closeWindow();
    else await gnome.minimizeWindow();
    await waitFor(
      `the window ${away}`,
      async () => !(await gnome.programWindows()).some((w) => !w.minimized),
    );
    if (start === "the dash") {
      await gnome.launchFromDash();
    } else {
      const second = gnome.launch([], { XDG_ACTIVATION_TOKEN: await gnome.activationToken() });
      expect(await second.wait(20_000), name).toBe(0);
    }
    const w = await waitFor(
      `the first window raised (${name})`,
      async () => (await gnome.programWindows()).find((x) => !x.minimized && x.focused) ?? null,
    );
    expect(w.rect.width, name).toBe(430);
    await waitFor("the second start to end", () => programPids(gnome).length === 1);
    expect(await gnome.programWindows(), name).toHaveLength(1);
  }
  await quitFromTray(app, trayLabels("en")[2]!);
  expect(complaints(app)).toEqual([]);
});

test("--minimized, as the start-at-login entry runs it, shows only the tray until Open", async () => {
  // As the start-at-login entry starts it: no launcher's token (StartupNotify=false).
  const app = gnome.launch(["--minimized"]);
  const item = await programTray(gnome.bus);
  await sleep(2000);
  expect(await gnome.programWindows()).toEqual([]);
  await gnome.screenshot("minimized-start");
  await item.click(trayLabels("en")[0]!);
  const w = await gnome.shownWindow();
  expect(w.rect.width).toBe(430);
  await quitFromTray(app, trayLabels("en")[2]!);
  expect(complaints(app)).toEqual([]);
});

test("the tray shows the product icon; its menu speaks the page's language and each item acts", async () => {
  // The user picked French in an earlier run; the page keeps its language.
  const d = await Driver.open(gnome, "driver-fr");
  await d.run(
    `localStorage.setItem("kestrun.prefs.v1", JSON.stringify({ lang: "fr" })); return true;`,
  );
  await d.close();
  await programGone(gnome);
  const [open, disconnect, quit] = trayLabels("fr") as [string, string, string];

  helper.state = "up";
  const app = await gnome.launchFromLauncher();
  await gnome.shownWindow();
  const item = await programTray(gnome.bus);
  expect(await item.property("IconName")).toBe(APP_ID);
  // The program's own copy of the icon, for hosts that lack the package's: the same drawing.
  const themePath = (await item.property("IconThemePath")) as string;
  for (const size of embeddedIconSizes())
    expect(
      readFileSync(join(themePath, "hicolor", `${size}x${size}`, "apps", `${APP_ID}.png`)).equals(
        iconPng(size),
      ),
      `${size} px`,
    ).toBe(true);

  // What the extension drew: a file of the product icon, not its "•••" placeholder.
  const indicator = gnome.indicatorJs();
  const file = (await waitFor("the indicator's icon", () =>
    gnome.eval(
      `(() => { const g = ${indicator}._icon.gicon; const base = g && g.get_icon ? g.get_icon() : g; return base && base.get_file ? base.get_file().get_path() : null; })()`,
    ),
  )) as string;
  const size = Number(/\/(\d+)x\d+\/apps\//.exec(file)?.[1]);
  expect(readFileSync(file).equals(iconPng(size)), file).toBe(true);
  await waitFor(
    "the menu in French",
    async () => JSON.stringify(await item.labels()) === JSON.stringify([open, disconnect, quit]),
  );

  const shot = await gnome.pageShown("tray");
  const iconRect = (await gnome.eval(actorRect(indicator))) as Rect;
  expect(await pixelsOf(shot, iconRect, ICON_ARCH), "amber arch in the top bar").toBeGreaterThan(8);
  expect(
    await pixelsOf(shot, iconRect, ICON_TILE, 3),
    "harbour tile in the top bar",
  ).toBeGreaterThan(20);
  await gnome.eval(`${indicator}.menu.open()`);
  await sleep(500);
  await gnome.screenshot("tray-menu");
  await gnome.eval(`${indicator}.menu.close()`);

  // Disconnect, with a tunnel up: the helper hears it; the item follows the tunnel down.
  await waitFor(
    "Disconnect enabled with the tunnel up",
    async () => (await item.menu()).find((i) => i.label === disconnect)?.enabled,
  );
  const before = helper.count("disconnect");
  await item.click(disconnect);
  await waitFor("the helper's disconnect", () => helper.count("disconnect") > before);
  await waitFor(
    "Disconnect disabled with the tunnel down",
    async () => (await item.menu()).find((i) => i.label === disconnect)?.enabled === false,
  );

  // Closing the window hides it; Open brings it back.
  await gnome.closeWindow();
  await waitFor("the window hidden", async () => (await gnome.programWindows()).length === 0);
  await sleep(1000);
  expect(app.running).toBe(true);
  await gnome.screenshot("closed");
  await item.click(open);
  await gnome.shownWindow();
  await waitFor(
    "the window focused",
    async () => (await gnome.programWindows()).some((w) => w.focused),
    5000,
  );

  await quitFromTray(app, quit);
  expect(complaints(app)).toEqual([]);
});
