// The shell's budgets on GNOME Shell (Wayland) beside Xvfb (X11) in one run, inside the sandbox's
// world as an ordinary user: exec -> splash painted, the whole app's PSS with Home shown and a
// tunnel up, and its idle CPU with the tunnel up, the window shown and closed to the tray. Medians
// of a few runs and measures; prints a table (also out/desktops/budgets.md) and asserts nothing.
// Env: RUNS (5), MEASURES (3), IDLE_SECONDS (20).
import { rmSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { OUT } from "./lib/files";
import { sleep } from "./lib/proc";
import {
  GnomeSession,
  SESSION_USER,
  X11Session,
  programGone,
  programPids,
  type Session,
} from "./lib/sessions";
import { Driver } from "./lib/webdriver";

// The readings from /proc that `make bench` quotes its budgets from.
interface ProcFigures {
  comm(pid: number): string;
  descendants(pid: number): number[];
  memoryKb(pid: number): { pss: number; uss: number };
  snapshot(named: [number, string][]): unknown;
  usage(before: unknown): { cpu: number }[];
  median(xs: number[]): number;
  spread(xs: number[]): string;
}
const { comm, descendants, median, memoryKb, snapshot, spread, usage } = (await import(
  new URL("../../../desktop/tools/proc_figures.mjs", import.meta.url).href
)) as ProcFigures;

const RUNS = Number(process.env.RUNS ?? 5);
const MEASURES = Number(process.env.MEASURES ?? 3);
const IDLE_SECONDS = Number(process.env.IDLE_SECONDS ?? 20);
const FACTS = JSON.parse(
  readFileSync(new URL("../../contracts/test-facts.json", import.meta.url), "utf8"),
) as {
  demoKeys: { valid: string };
  prefsKey: string;
};

interface Row {
  desktop: string;
  splash: number[];
  pss: number[];
  shown: number[];
  tray: number[];
}

const ROLES: Record<string, string> = { WebKitWebProces: "web", WebKitNetworkPr: "network" };
/** The shell and its WebKit processes, by role. */
function appProcesses(session: Session): [number, string][] {
  return programPids(session).flatMap((p) =>
    descendants(p).map((d) => [d, ROLES[comm(d)] ?? "shell"] as [number, string]),
  );
}

/** Starts the program under WebDriver with a fresh start-up trace; exec -> `mark` in ms. */
async function startTo(session: Session, mark: string): Promise<{ d: Driver; ms: number }> {
  const trace = join(session.dir, "trace");
  rmSync(trace, { force: true });
  const d = await Driver.open(session, "budgets-driver", { KESTRUN_STARTUP_TRACE: trace });
  const page = (await d.until(
    mark,
    `const m = performance.getEntriesByName(${JSON.stringify(mark)})[0];
     const n = performance.getEntriesByType("navigation")[0];
     return m && n ? { mark: m.startTime, dcl: n.domContentLoadedEventStart } : null;`,
    60_000,
  )) as { mark: number; dcl: number };
  // The trace stamps the page's DOMContentLoaded on the shell's clock, from exec.
  const firstScript = Number(/^first-script (\S+)/m.exec(readFileSync(trace, "utf8"))?.[1]);
  return { d, ms: firstScript + page.mark - page.dcl };
}

async function stop(session: Session, d: Driver): Promise<void> {
  await d.close();
  await programGone(session);
}

const ARCH_STATE = `(document.querySelector(".k-main .k-arch-area svg[data-state]") || {}).dataset?.state`;
const PRESS_ARCH = `const b = document.querySelector(".k-main .k-arch-area [role=button], .k-main .k-arch-area button"); if (b) b.click(); return !!b;`;

/** Idle CPU of the app in % of one core, one figure per measure of IDLE_SECONDS. */
async function idle(session: Session): Promise<number[]> {
  await sleep(3000);
  const figures: number[] = [];
  for (let i = 0; i < MEASURES; i++) {
    const before = snapshot(appProcesses(session));
    await sleep(IDLE_SECONDS * 1000);
    figures.push(usage(before).reduce((sum, p) => sum + p.cpu, 0));
  }
  return figures;
}

async function measure(desktop: string, session: Session): Promise<Row> {
  const row: Row = { desktop, splash: [], pss: [], shown: [], tray: [] };
  await session.start();
  try {
    for (let i = 0; i < RUNS; i++) {
      const { d, ms } = await startTo(session, "kestrun:uncovered");
      row.splash.push(ms);
      await stop(session, d);
    }
    // A returning user: a key stored as activation stores it, onboarding done.
    {
      const { d } = await startTo(session, "kestrun:uncovered");
      await d.runAsync(`const done = arguments[arguments.length - 1];
        window.kestrunShell.invoke("secret_set", { name: "accessKey", value: ${JSON.stringify(FACTS.demoKeys.valid)} })
          .then(() => done(true), (e) => done(String(e)));`);
      await d.run(
        `localStorage.setItem(${JSON.stringify(FACTS.prefsKey)}, JSON.stringify({ onboarded: true, lang: "en", protocol: "hysteria2" })); return true;`,
      );
      await stop(session, d);
    }
    const { d } = await startTo(session, "kestrun:main-shown");
    try {
      // The first tunnel installs the helper through the sandbox's pkexec and ends on the
      // first-connection page, whose button brings Home back.
      await d.until("the arch", PRESS_ARCH);
      await d.until(
        "the tunnel up",
        `const first = document.querySelector(".k-first .k-button"); if (first) first.click();
         return ${ARCH_STATE} === "on" && !document.querySelector(".k-first");`,
        120_000,
      );
      await sleep(5000);
      for (let i = 0; i < MEASURES; i++) {
        row.pss.push(appProcesses(session).reduce((sum, [p]) => sum + memoryKb(p).pss, 0) / 1024);
        await sleep(1000);
      }
      row.shown = await idle(session);
      await session.closeWindow();
      await d.until(
        "the window in the tray",
        `return document.visibilityState === "hidden";`,
        10_000,
      );
      row.tray = await idle(session);
      await d.run(PRESS_ARCH);
      await d.until("the tunnel down", `return ${ARCH_STATE} === "off";`, 30_000);
    } finally {
      await stop(session, d);
    }
  } finally {
    await session.stop();
  }
  return row;
}

const rows: Row[] = [];
const desktops: [string, () => Session][] = [
  [
    "Xvfb (X11), stand-in tray host",
    () => new X11Session("budgets-x11", true, { as: SESSION_USER, engine: true }),
  ],
  [
    "GNOME Shell 43 (Wayland), AppIndicator",
    () => new GnomeSession("budgets-gnome", { engine: true }),
  ],
];
let failed = false;
for (const [name, make] of desktops) {
  try {
    rows.push(await measure(name, make()));
  } catch (e) {
    failed = true;
    console.error(`budgets: ${name}: ${e instanceof Error ? e.stack : String(e)}`);
  }
}

const ms = (xs: number[]) =>
  `${Math.round(median(xs))} ms [${Math.round(Math.min(...xs))}–${Math.round(Math.max(...xs))}]`;
const mb = (xs: number[]) => `${Math.round(median(xs))} MB`;
const cpu = (xs: number[]) => `${spread(xs)} %`;
const table = [
  `Budgets beside each other in one run (medians [range]; exec -> splash of ${RUNS} starts; idle CPU of ${MEASURES} × ${IDLE_SECONDS} s, % of one core; the shell and its WebKit processes):`,
  "",
  "| desktop | exec -> splash painted | PSS, Home shown, tunnel up | idle CPU, tunnel up, window shown | idle CPU, tunnel up, in the tray |",
  "|---|---|---|---|---|",
  ...rows.map(
    (r) => `| ${r.desktop} | ${ms(r.splash)} | ${mb(r.pss)} | ${cpu(r.shown)} | ${cpu(r.tray)} |`,
  ),
  "",
].join("\n");
writeFileSync(join(OUT, "budgets.md"), table);
console.log(table);
process.exitCode = failed ? 1 : 0;
