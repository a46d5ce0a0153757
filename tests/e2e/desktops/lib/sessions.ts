// The desktops people use, started headless inside the sandbox: GNOME Shell on Wayland (with or
// without the AppIndicator extension, at scale 1 or 2), sway with its bar's tray, and an X server
// with the stand-in tray host. Each gives the program the environment a session gives it, reports
// its windows as that desktop sees them, closes one as its close button does, and screenshots.
import {
  chmodSync,
  chownSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { Bus } from "./bus";
import { BIN, OUT, installPackageFiles, layOutApp } from "./files";
import { pixelsOf, type Rect } from "./images";
import { Proc, run, waitFor, type As, type Env } from "./proc";

export interface WindowFacts {
  title: string;
  /** The Wayland app id, or on X11 the WM_CLASS instance. */
  appId: string;
  /** A native client of the desktop's own protocol (a Wayland client on Wayland). */
  native: boolean;
  minimized: boolean;
  focused: boolean;
  /** The window's frame in the desktop's own pixels (GNOME counts physical ones at scale 2). */
  rect: Rect;
  /** GNOME: the desktop entry the window was matched to, and its name. */
  app?: string;
  appName?: string;
}

/** The program started in a session, with everything it printed. */
export type AppRun = Proc;

const PROGRAM_TITLE = "Kestrun";

/**
 * The Wayland desktops run as an ordinary user, as a login does (sway refuses root, and GNOME warns
 * a root session on screen); the program runs as that user in them.
 */
export const SESSION_USER: As = { uid: 65534, gid: 65534 };

export abstract class Session {
  readonly dir: string;
  readonly home: string;
  readonly runtime: string;
  readonly share: string;
  readonly appDir: string;
  readonly program: string;
  env: Env = {};
  bus!: Bus;
  protected procs: Proc[] = [];
  private apps: AppRun[] = [];
  /** The monitor's scale: physical pixels per logical pixel. */
  scale = 1;

  constructor(
    readonly name: string,
    readonly as?: As,
    /** The engine beside the shell, for runs that take a tunnel up through the real helper. */
    engine = false,
  ) {
    this.dir = join("/tmp", `kestrun-desktops-${name}-${process.pid}`);
    rmSync(this.dir, { recursive: true, force: true });
    this.home = join(this.dir, "home");
    this.runtime = join(this.dir, "run");
    this.share = join(this.dir, "share");
    this.appDir = join(this.dir, "app");
    for (const d of [this.home, this.runtime, this.share, join(this.dir, "logs")])
      mkdirSync(d, { recursive: true, mode: 0o700 });
    installPackageFiles(this.share);
    this.program = layOutApp(this.appDir, engine);
    mkdirSync(OUT, { recursive: true });
  }

  protected baseEnv(): Env {
    return {
      // The sandbox puts its stand-ins (pkexec, systemctl) first on its PATH.
      PATH: `${this.appDir}:${process.env.PATH ?? "/usr/bin:/bin"}`,
      HOME: this.home,
      XDG_RUNTIME_DIR: this.runtime,
      XDG_DATA_DIRS: `${this.share}:/usr/local/share:/usr/share`,
      XDG_CONFIG_HOME: join(this.home, ".config"),
      XDG_DATA_HOME: join(this.home, ".local", "share"),
      XDG_CACHE_HOME: join(this.home, ".cache"),
      LANG: "C.UTF-8",
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(this.dir, "bus")}`,
    };
  }

  log(name: string): string {
    return join(this.dir, "logs", `${name}.log`);
  }

  /** Hands the session's folders to its user, when it has one. */
  protected handOver(): void {
    if (!this.as) return;
    const walk = (p: string) => {
      chownSync(p, this.as!.uid, this.as!.gid);
      for (const e of readdirSync(p, { withFileTypes: true })) {
        if (e.isDirectory()) walk(join(p, e.name));
        else chownSync(join(p, e.name), this.as!.uid, this.as!.gid);
      }
    };
    walk(this.dir);
  }

  protected async startBus(): Promise<void> {
    const address = this.env.DBUS_SESSION_BUS_ADDRESS!;
    this.spawn("bus", "dbus-daemon", [
      "--session",
      "--nofork",
      "--nopidfile",
      `--address=${address}`,
    ]);
    await waitFor("the session bus", () => existsSync(join(this.dir, "bus")));
    this.bus = new Bus(address, this.as);
  }

  /** The login keyring, created and unlocked as a desktop login does; without it the program's
   *  first secret would wait on a password prompt. */
  protected async unlockKeyring(): Promise<void> {
    await run(
      "sh",
      ["-c", "printf desktops | gnome-keyring-daemon --unlock --components=secrets >/dev/null"],
      { env: this.env, as: this.as },
    );
  }

  protected spawn(name: string, cmd: string, args: string[], env: Env = this.env): Proc {
    const p = new Proc(cmd, args, this.log(name), { env, as: this.as });
    this.procs.push(p);
    return p;
  }

  abstract start(): Promise<void>;

  async stop(): Promise<void> {
    await this.stopApps();
    for (const p of this.procs.reverse()) await p.stop();
    this.procs = [];
    // The sandbox's /tmp is memory; the logs stay for a failure's reader.
    rmSync(this.appDir, { recursive: true, force: true });
  }

  /** Ends what a test left running, so the next one starts on an empty desktop. */
  async stopApps(): Promise<void> {
    for (const a of this.apps.reverse()) await a.stop();
    this.apps = [];
    for (const pid of programPids(this)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // ended meanwhile
      }
    }
    await programGone(this);
  }

  /** Starts the program as the session's launcher would; its output goes to its own log. */
  launch(args: string[] = [], env: Env = {}): AppRun {
    const n = this.apps.length + 1;
    const app = new Proc(this.program, args, this.log(`kestrun-desktop-${n}`), {
      env: { ...this.env, ...env },
      as: this.as,
      cwd: this.home,
    });
    this.apps.push(app);
    return app;
  }

  abstract windows(): Promise<WindowFacts[]>;

  async programWindows(): Promise<WindowFacts[]> {
    return (await this.windows()).filter((w) => w.title === PROGRAM_TITLE);
  }

  /** The program's one window once the desktop shows it. */
  async shownWindow(ms = 30_000): Promise<WindowFacts> {
    return waitFor(
      "the program's window",
      async () =>
        (await this.programWindows()).find((w) => !w.minimized && w.rect.width > 0) ?? null,
      ms,
    );
  }

  /** Asks the program's window to close, as its title bar's close button does. */
  abstract closeWindow(): Promise<void>;

  /** The whole screen, saved as out/desktops/<session>-<state>.png; returns the path. */
  async screenshot(state: string): Promise<string> {
    const file = join(OUT, `${this.name}-${state}.png`);
    await this.takeScreenshot(file);
    return file;
  }

  protected abstract takeScreenshot(file: string): Promise<void>;

  /**
   * Waits until the program's window shows the page (the theme's lantern amber of its drawings and
   * buttons), not a blank or black view; returns the screenshot's path.
   */
  async pageShown(state: string): Promise<string> {
    return waitFor(
      "the page drawn in the window",
      async () => {
        const w = (await this.programWindows()).find((x) => !x.minimized);
        const shot = await this.screenshot(state);
        return w && (await pixelsOf(shot, w.rect, "#F2A93B")) > 2000 * this.scale * this.scale
          ? shot
          : null;
      },
      30_000,
    );
  }
}

// ---- GNOME Shell ------------------------------------------------------------------------------

let systemBus: Proc | null = null;
let systemBusUsers = 0;

/** GNOME Shell wants a system bus; the sandbox's /run is private, so one is started there. */
async function useSystemBus(): Promise<void> {
  systemBusUsers++;
  if (systemBus?.running) return;
  mkdirSync("/run/dbus", { recursive: true });
  rmSync("/run/dbus/system_bus_socket", { force: true });
  systemBus = new Proc(
    "dbus-daemon",
    ["--system", "--nofork", "--nopidfile"],
    "/run/dbus/daemon.log",
  );
  await waitFor("the system bus", () => existsSync("/run/dbus/system_bus_socket"));
}

/** Ends the system bus once no GNOME session uses it. */
async function releaseSystemBus(): Promise<void> {
  if (--systemBusUsers > 0) return;
  await systemBus?.stop();
  systemBus = null;
}

export interface GnomeOptions {
  /** The AppIndicator extension enabled, as Ubuntu and Debian's GNOME ship it (default true). */
  appIndicator?: boolean;
  scale?: 1 | 2;
  engine?: boolean;
}

export class GnomeSession extends Session {
  private readonly appIndicator: boolean;
  private onSystemBus = false;

  constructor(name: string, opts: GnomeOptions = {}) {
    super(name, SESSION_USER, opts.engine);
    this.appIndicator = opts.appIndicator ?? true;
    this.scale = opts.scale ?? 1;
    this.env = {
      ...this.baseEnv(),
      WAYLAND_DISPLAY: "wayland-0",
      XDG_SESSION_TYPE: "wayland",
      XDG_CURRENT_DESKTOP: "GNOME",
    };
  }

  async start(): Promise<void> {
    if (!process.env.KESTRUN_SANDBOX)
      throw new Error("GNOME Shell runs inside tests/e2e/sandbox (a private /run)");
    await useSystemBus();
    this.onSystemBus = true;
    // Where Xwayland's sockets go; a system makes it at boot, root's and open to all.
    mkdirSync("/tmp/.X11-unix", { recursive: true, mode: 0o1777 });
    chmodSync("/tmp/.X11-unix", 0o1777);
    this.handOver();
    await this.startBus();
    await this.unlockKeyring();
    const gsettings = (schema: string, key: string, value: string) =>
      run("gsettings", ["set", schema, key, value], { env: this.env, as: this.as });
    await gsettings(
      "org.gnome.shell",
      "enabled-extensions",
      this.appIndicator ? "['ubuntu-appindicators@ubuntu.com']" : "[]",
    );
    await gsettings("org.gnome.shell", "disable-user-extensions", "false");
    await gsettings("org.gnome.desktop.interface", "enable-animations", "false");
    // No display manager here, so GNOME announces that the screen cannot lock; its banner would
    // cover the window in every screenshot.
    await gsettings("org.gnome.desktop.notifications", "show-banners", "false");
    await gsettings("org.gnome.desktop.interface", "scaling-factor", String(this.scale));
    const shellEnv = { ...this.env, WAYLAND_DISPLAY: undefined };
    const monitor = `${1280 * this.scale}x${1024 * this.scale}`;
    // Xwayland as a default session has it, started when an X11 client first connects.
    this.spawn(
      "gnome-shell",
      "gnome-shell",
      ["--headless", "--wayland", "--virtual-monitor", monitor, "--unsafe-mode"],
      shellEnv,
    );
    await waitFor(
      "GNOME Shell's Wayland socket",
      () => existsSync(join(this.runtime, "wayland-0")),
      60_000,
    );
    await waitFor(
      "GNOME Shell's Eval",
      async () => (await this.eval("global.stage !== null")) === true,
      60_000,
    );
    if (this.appIndicator)
      await waitFor(
        "the AppIndicator extension's watcher",
        () => this.bus.owned("org.kde.StatusNotifierWatcher"),
        30_000,
      );
    // A session starts in the overview, as a login does, once its start-up is over; a user
    // leaves it first.
    await waitFor(
      "GNOME Shell's start-up",
      async () => (await this.eval("Main.layoutManager._startingUp")) === false,
      60_000,
    );
    await waitFor(
      "the overview to close",
      async () =>
        (await this.eval(
          "Main.overview.visible ? (Main.overview.hide(), false) : !Main.overview.animationInProgress",
        )) === true,
      30_000,
    );
  }

  override async stop(): Promise<void> {
    await super.stop();
    if (this.onSystemBus) await releaseSystemBus();
    this.onSystemBus = false;
  }

  /** What an X11 client needs to reach GNOME Shell's Xwayland: its display and cookie file. */
  async x11Env(): Promise<Env> {
    return (await this.eval(
      `({ DISPLAY: imports.gi.GLib.getenv("DISPLAY"), XAUTHORITY: imports.gi.GLib.getenv("XAUTHORITY") })`,
    )) as Env;
  }

  /** Runs JavaScript in GNOME Shell (unsafe mode) and returns its value. */
  async eval(js: string): Promise<unknown> {
    const [ok, text] = (await this.bus.call(
      "org.gnome.Shell",
      "/org/gnome/Shell",
      "org.gnome.Shell",
      "Eval",
      "s",
      js,
    )) as [boolean, string];
    if (!ok) throw new Error(`GNOME Shell Eval failed: ${text}\n${js}`);
    return text === "" ? undefined : JSON.parse(text);
  }

  async windows(): Promise<WindowFacts[]> {
    return (await this.eval(`global.get_window_actors().map(a => a.meta_window)
      .filter(w => w.get_window_type() === Meta.WindowType.NORMAL).map(w => {
        const app = Shell.WindowTracker.get_default().get_window_app(w);
        const r = w.get_frame_rect();
        return { title: w.get_title(), appId: w.get_wm_class(), native: w.get_client_type() === Meta.WindowClientType.WAYLAND,
          minimized: w.minimized, focused: global.display.focus_window === w,
          rect: { x: r.x, y: r.y, width: r.width, height: r.height },
          app: app ? app.get_id() : null, appName: app ? app.get_name() : null };
      })`)) as WindowFacts[];
  }

  private programWindowJs(): string {
    return `global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() === ${JSON.stringify(PROGRAM_TITLE)})`;
  }

  async closeWindow(): Promise<void> {
    await this.eval(`${this.programWindowJs()}.delete(global.get_current_time())`);
  }

  async minimizeWindow(): Promise<void> {
    await this.eval(`${this.programWindowJs()}.minimize()`);
  }

  /** The program's desktop entry as GNOME knows it. */
  appJs(): string {
    return `Shell.AppSystem.get_default().lookup_app(${JSON.stringify("fr.tallowmere.desktop.desktop")})`;
  }

  /**
   * A start from the dash or the app grid: GNOME runs the entry's Exec with an activation token
   * stamped with the click's time (a token stamped 0 would count as long expired).
   */
  async launchFromDash(): Promise<void> {
    await this.eval(
      `${this.appJs()}.launch(global.display.get_current_time_roundtrip(), -1, Shell.AppLaunchGpu.DEFAULT)`,
    );
  }

  protected async takeScreenshot(file: string): Promise<void> {
    const mine = join(this.dir, "shot.png");
    const [ok] = (await this.bus.call(
      "org.gnome.Shell",
      "/org/gnome/Shell/Screenshot",
      "org.gnome.Shell.Screenshot",
      "Screenshot",
      "bbs",
      false,
      false,
      mine,
    )) as [boolean];
    if (!ok) throw new Error(`GNOME Shell took no screenshot into ${mine}`);
    await run("cp", [mine, file]);
  }

  /** Starts the program as the dash does: with an activation token GNOME made for it, stamped now. */
  async launchFromLauncher(args: string[] = [], env: Env = {}): Promise<AppRun> {
    const token = await this.activationToken();
    return this.launch(args, { DESKTOP_STARTUP_ID: token, XDG_ACTIVATION_TOKEN: token, ...env });
  }

  /** An activation token as GNOME hands a launched program one, stamped now. */
  async activationToken(): Promise<string> {
    return (await this.eval(
      `global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1).get_startup_notify_id(${this.appJs()}.get_app_info(), [])`,
    )) as string;
  }

  /** The program's indicator in the top bar, as the AppIndicator extension shows it. */
  indicatorJs(): string {
    return `Object.entries(Main.panel.statusArea).filter(([k]) => k.startsWith("appindicator-") && k.endsWith("/org/ayatana/NotificationItem/main")).map(([, v]) => v)[0]`;
  }
}

// ---- sway -------------------------------------------------------------------------------------

export class SwaySession extends Session {
  private swaysock = "";

  constructor(name = "sway") {
    super(name, SESSION_USER);
    this.env = { ...this.baseEnv(), XDG_SESSION_TYPE: "wayland", XDG_CURRENT_DESKTOP: "sway" };
  }

  async start(): Promise<void> {
    const config = join(this.dir, "sway.config");
    writeFileSync(
      config,
      [
        "output HEADLESS-1 resolution 1280x1024",
        "default_border normal",
        "bar {",
        "  position top",
        "  tray_output *",
        "  tray_padding 3",
        "}",
        "",
      ].join("\n"),
    );
    this.handOver();
    await this.startBus();
    await this.unlockKeyring();
    this.spawn("sway", "sway", ["-c", config], {
      ...this.env,
      WLR_BACKENDS: "headless",
      WLR_LIBINPUT_NO_DEVICES: "1",
      WLR_RENDERER: "pixman",
    });
    const socket = await waitFor(
      "sway's Wayland socket",
      () => readdirSync(this.runtime).find((f) => /^wayland-\d+$/.test(f)) ?? null,
      30_000,
    );
    this.swaysock = join(
      this.runtime,
      await waitFor(
        "sway's IPC socket",
        () => readdirSync(this.runtime).find((f) => f.startsWith("sway-ipc.")) ?? null,
        30_000,
      ),
    );
    this.env = { ...this.env, WAYLAND_DISPLAY: socket, SWAYSOCK: this.swaysock };
    await waitFor(
      "swaybar's tray watcher",
      () => this.bus.owned("org.kde.StatusNotifierWatcher"),
      30_000,
    );
  }

  async swaymsg(...args: string[]): Promise<unknown> {
    return JSON.parse(await run("swaymsg", ["-s", this.swaysock, "-r", ...args], { as: this.as }));
  }

  async windows(): Promise<WindowFacts[]> {
    interface Node {
      name?: string;
      app_id?: string | null;
      shell?: string;
      focused?: boolean;
      visible?: boolean;
      rect: Rect;
      window_properties?: { instance?: string };
      nodes?: Node[];
      floating_nodes?: Node[];
    }
    const tree = (await this.swaymsg("-t", "get_tree")) as Node;
    const found: WindowFacts[] = [];
    const walk = (n: Node) => {
      if (n.shell) {
        found.push({
          title: n.name ?? "",
          appId: n.app_id ?? n.window_properties?.instance ?? "",
          native: n.shell === "xdg_shell",
          minimized: n.visible === false,
          focused: n.focused === true,
          rect: n.rect,
        });
      }
      for (const c of [...(n.nodes ?? []), ...(n.floating_nodes ?? [])]) walk(c);
    };
    walk(tree);
    return found;
  }

  async closeWindow(): Promise<void> {
    await this.swaymsg(`[title="^${PROGRAM_TITLE}$"]`, "kill");
  }

  protected async takeScreenshot(file: string): Promise<void> {
    const mine = join(this.dir, "shot.png");
    await run("grim", [mine], { env: this.env, as: this.as });
    await run("cp", [mine, file]);
  }
}

// ---- X11 --------------------------------------------------------------------------------------

export class X11Session extends Session {
  private display = "";

  constructor(
    name = "x11",
    private readonly trayHost = true,
    opts: { as?: As; engine?: boolean } = {},
  ) {
    super(name, opts.as, opts.engine);
    this.env = { ...this.baseEnv(), XDG_SESSION_TYPE: "x11" };
  }

  async start(): Promise<void> {
    mkdirSync("/tmp/.X11-unix", { recursive: true, mode: 0o1777 });
    chmodSync("/tmp/.X11-unix", 0o1777);
    this.handOver();
    let n = 90 + (process.pid % 400);
    while (existsSync(`/tmp/.X11-unix/X${n}`)) n++;
    this.display = `:${n}`;
    this.spawn("xvfb", "Xvfb", [this.display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"]);
    await waitFor("Xvfb", () => existsSync(`/tmp/.X11-unix/X${n}`));
    this.env = { ...this.env, DISPLAY: this.display };
    await this.startBus();
    await this.unlockKeyring();
    if (this.trayHost) {
      const host = this.spawn("tray-host", join(BIN, "kestrun-fake-sni-watcher"), []);
      await waitFor("the stand-in tray host", () => host.output().includes("ready"));
    }
  }

  private async xprop(id: string, ...props: string[]): Promise<string> {
    return run("xprop", ["-id", id, ...props], { env: this.env });
  }

  /** The program's normal top-level windows, by id (GTK's leader window and a tray plug are not). */
  async programIds(): Promise<string[]> {
    const tree = await run("xwininfo", ["-root", "-children"], { env: this.env });
    const ids: string[] = [];
    for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+) "Kestrun":/gm)) {
      if ((await this.xprop(id!, "_NET_WM_WINDOW_TYPE")).includes("_NET_WM_WINDOW_TYPE_NORMAL"))
        ids.push(id!);
    }
    return ids;
  }

  async windows(): Promise<WindowFacts[]> {
    const found: WindowFacts[] = [];
    for (const id of await this.programIds()) {
      const info = await run("xwininfo", ["-id", id], { env: this.env });
      const num = (label: string) =>
        Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1] ?? 0);
      const wmClass =
        /WM_CLASS\(STRING\) = "([^"]*)"/.exec(await this.xprop(id, "WM_CLASS"))?.[1] ?? "";
      found.push({
        title: PROGRAM_TITLE,
        appId: wmClass,
        native: true,
        minimized: !info.includes("IsViewable"),
        focused: false,
        rect: {
          x: num("Absolute upper-left X"),
          y: num("Absolute upper-left Y"),
          width: num("Width"),
          height: num("Height"),
        },
      });
    }
    return found;
  }

  /** Both halves of the window's WM_CLASS. */
  async wmClass(id: string): Promise<string[]> {
    return [...(await this.xprop(id, "WM_CLASS")).matchAll(/"([^"]*)"/g)].map((m) => m[1]!);
  }

  /** The icons in the window's _NET_WM_ICON, as width × height pairs (xprop draws each one). */
  async netWmIcons(id: string): Promise<{ width: number; height: number }[]> {
    const text = await this.xprop(id, "_NET_WM_ICON");
    return [...text.matchAll(/Icon \((\d+) x (\d+)\):/g)].map((m) => ({
      width: Number(m[1]),
      height: Number(m[2]),
    }));
  }

  async closeWindow(): Promise<void> {
    for (const id of await this.programIds())
      await run(join(BIN, "kestrun-x11-close"), [id], { env: this.env });
  }

  protected async takeScreenshot(file: string): Promise<void> {
    await run("import", ["-window", "root", file], { env: this.env });
  }
}

/** Waits until every process of the program started from `appDir` has ended. */
export async function programGone(session: Session, ms = 20_000): Promise<void> {
  await waitFor("the program to end", () => programPids(session).length === 0, ms);
}

/** The program's processes started from the session's app folder (the shell, not WebKit's). */
export function programPids(session: Session): number[] {
  const found: number[] = [];
  for (const p of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      if (readlinkSync(`/proc/${p}/exe`) === session.program) found.push(Number(p));
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return found;
}
