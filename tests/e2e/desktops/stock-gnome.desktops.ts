// Stock GNOME Shell on Wayland: no AppIndicator extension, so no tray at all. Closing the window
// must not strand the user: the window stays in the dash and the window list, and the dash or a
// second start brings it back. The same holds for the moments of a login before the extension loads.
import { complaints } from "./lib/expect";
import { APP_ID } from "./lib/files";
import { withDesktop } from "./lib/helper";
import { run, sleep, waitFor } from "./lib/proc";
import { GnomeSession, programPids } from "./lib/sessions";
import { programTray } from "./lib/tray";

const gnome = new GnomeSession("stock-gnome", { appIndicator: false });
const helper = withDesktop(gnome);
afterEach(async () => {
  await gnome.stopApps();
});

test("closing the window without a tray minimises it; the dash and a second start bring it back", async () => {
  expect(await gnome.bus.owned("org.kde.StatusNotifierWatcher")).toBe(false);
  const app = await gnome.launchFromLauncher();
  await gnome.shownWindow();

  for (const back of ["the dash", "a second start"] as const) {
    await gnome.closeWindow();
    const w = await waitFor(
      "the window minimised",
      async () => (await gnome.programWindows()).find((x) => x.minimized) ?? null,
    );
    expect(w).toMatchObject({ app: `${APP_ID}.desktop`, appName: "Kestrun" });
    expect(app.running).toBe(true);
    expect(helper.count("disconnect"), "closing the window touched the tunnel").toBe(0);
    // What the user still finds: the running app in the dash, its window in the overview.
    expect(
      await gnome.eval(
        `${gnome.appJs()}.get_state() === Shell.AppState.RUNNING && ${gnome.appJs()}.get_n_windows()`,
      ),
    ).toBe(1);
    if (back === "the dash") {
      await gnome.eval("Main.overview.show()");
      await sleep(800);
      await gnome.screenshot("closed-overview");
      await gnome.eval("Main.overview.hide()");
      // A click on the app's icon in the dash.
      await gnome.eval(
        `${gnome.appJs()}.activate_full(-1, global.display.get_current_time_roundtrip())`,
      );
    } else {
      await gnome.launchFromDash();
    }
    await waitFor(
      `the window back from ${back}`,
      async () => (await gnome.programWindows()).find((x) => !x.minimized && x.focused) ?? null,
    );
    await waitFor("one program", () => programPids(gnome).length === 1);
  }
  await gnome.screenshot("window");
  await app.stop();
  expect(complaints(app)).toEqual([]);
});

test("started before the tray extension loads (as at login), the icon comes once it does", async () => {
  const app = gnome.launch(["--minimized"]);
  await sleep(3000);
  await run(
    "gsettings",
    ["set", "org.gnome.shell", "enabled-extensions", "['ubuntu-appindicators@ubuntu.com']"],
    { env: gnome.env, as: gnome.as },
  );
  const item = await programTray(gnome.bus);
  expect(await item.property("IconName")).toBe(APP_ID);
  await gnome.screenshot("tray-after-login");
  await app.stop();
  expect(complaints(app)).toEqual([]);
});
