// The page's budgets measured in the real window, for `make bench`: start-up to the first page
// script and to the splash (median of runs), start-up to Home with a stored key, the whole app's
// PSS with Home shown against a bare web view's (bench/bare_view.c), idle CPU connected and
// disconnected with the window shown (against bare windows beside it: static, with a clock, with
// a clock and a breath) and in the tray, every process with its wake-ups (the helper and the
// engine included), the web process's private memory across a thousand screen changes, and the
// page's files after Brotli. Runs inside the
// sandbox through run.sh's headless path, as the unprivileged user:
//   node budgets.mjs <shell binary> <out dir> <api base> <public-address URL>
// Prints figures beside their budgets; asserts nothing. Env: RUNS (5), MEASURES (5),
// IDLE_SECONDS (30), SCREEN_CHANGES (1000).
import { execFile, execFileSync, spawn } from "node:child_process";
import { appendFileSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { FACTS } from "./test_facts.mjs";
import { alive, cmdline, comm, descendants, median, memoryKb, pids, snapshot, spread, usage } from "./proc_figures.mjs";
import { openShell, sleep } from "./webdriver.mjs";

const [shell, out] = process.argv.slice(2);
const RUNS = Number(process.env.RUNS ?? 5);
const MEASURES = Number(process.env.MEASURES ?? 5);
const IDLE_SECONDS = Number(process.env.IDLE_SECONDS ?? 30);
// The page build the shell embeds.
const DIST = join(process.env.KESTRUN_BUILD_DIR ?? new URL("../../build", import.meta.url).pathname, "ui-dist");
const KEY = FACTS.demoKeys.valid;
const logFile = join(out, "budgets.log");
const report = (line) => {
  appendFileSync(logFile, `${line}\n`);
  console.log(`budgets: ${line}`);
};
const ms = (v) => `${Math.round(v)} ms`;

// ---- processes ----

const BIN = join(process.env.KESTRUN_BUILD_DIR ?? new URL("../../build", import.meta.url).pathname, "bin");
function shellPids() {
  return pids().filter((p) => cmdline(p)[0]?.endsWith("/kestrun-desktop"));
}
/** The installed helper and the engine it runs (root's processes: only their stat is readable). */
function tunnelPids() {
  return pids().filter((p) => cmdline(p)[0]?.startsWith("/opt/kestrun-helper/"));
}
const ROLES = { "kestrun-desktop": "shell", "kestrun-bench-b": "shell", WebKitWebProces: "web", WebKitNetworkPr: "network" };
/** [pid, role] of every process of the app: the shell and its WebKit children, the helper, the engine. */
function appProcesses() {
  const tunnel = tunnelPids().map((p) => [p, cmdline(p)[0].endsWith("/kestrun-helper") ? "helper" : "engine"]);
  return [...shellPids().flatMap(descendants).map((p) => [p, ROLES[comm(p)] ?? comm(p)]), ...tunnel];
}
async function waitGone() {
  for (let i = 0; i < 100 && shellPids().length > 0; i++) await sleep(100);
}

/**
 * The bare window (bench/bare_view.c): "static", "clock" (its once-a-second line) or "breath" (the
 * line and one outline stepped as the arch's breath steps: what that motion alone costs).
 */
const BARE = {
  static: { args: [], title: "kestrun-bench-bare", name: "the static bare window" },
  clock: { args: ["--clock"], title: "kestrun-bench-bare", name: "the bare window with its clock" },
  breath: { args: ["--breath"], title: "kestrun-bench-bare-breath", name: "the bare window with its clock and a breath" },
};
async function startBare(mode) {
  const child = spawn(join(BIN, "kestrun-bench-bare"), BARE[mode].args, { stdio: "ignore" });
  await sleep(5000);
  return {
    processes: () => descendants(child.pid).map((p) => [p, ROLES[comm(p)] ?? comm(p)]),
    stop: async () => {
      const all = descendants(child.pid);
      child.kill("SIGTERM");
      for (let i = 0; i < 100 && all.some(alive); i++) await sleep(100);
    },
  };
}
function pss(list) {
  let total = 0;
  let own = 0;
  const parts = [];
  for (const [p, role] of list) {
    const m = memoryKb(p);
    total += m.pss;
    own += m.uss;
    parts.push(`${role} ${Math.round(m.pss / 1024)}`);
  }
  return { total, own, parts: parts.join(", ") };
}

// ---- the window ----

/**
 * Starts the shell with a fresh start-up trace and waits for the page mark `mark`. Returns the
 * shell, the exec -> first page script time, and the exec -> mark time: the mark is placed on the
 * shell's clock through the page's own DOMContentLoaded, which the trace stamps.
 */
async function start(mark) {
  const trace = join(out, "trace");
  rmSync(trace, { force: true });
  process.env.KESTRUN_STARTUP_TRACE = trace;
  const run = await openShell(shell);
  const sync = (script) =>
    run.wd("POST", `/session/${run.sessionId}/execute/sync`, { script, args: [] });
  let page = null;
  for (let i = 0; i < 200 && !page; i++) {
    page = await sync(`const m = performance.getEntriesByName(${JSON.stringify(mark)})[0];
      const n = performance.getEntriesByType("navigation")[0];
      return m && n ? { mark: m.startTime, dcl: n.domContentLoadedEventStart } : null;`);
    if (!page) await sleep(50);
  }
  if (!page) throw new Error(`the page never showed ${mark}`);
  const firstScript = Number(/^first-script (\S+)/m.exec(readFileSync(trace, "utf8"))?.[1]);
  return { run, sync, firstScript, atMark: firstScript + page.mark - page.dcl };
}
async function stop(run) {
  await run.close();
  await waitGone();
}

function pageFiles() {
  const sizes = { js: [0, 0], css: [0, 0], svg: [0, 0] };
  const walk = (dir) => {
    for (const entry of readdirSync(dir)) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) walk(path);
      const kind = entry.split(".").pop();
      if (!(kind in sizes)) continue;
      const raw = readFileSync(path);
      const br = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
      sizes[kind][0] += raw.length;
      sizes[kind][1] += br.length;
    }
  };
  walk(DIST);
  return sizes;
}

// ---- the measurements ----

writeFileSync(logFile, "");
// A desktop session's keyring is unlocked at login; a locked one would hold every secret read
// behind a prompt that nobody answers here.
execFileSync("sh", ["-c", "printf bench | gnome-keyring-daemon --unlock --components=secrets"], {
  stdio: ["pipe", "ignore", "ignore"],
});
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
const files = pageFiles();
report(`page JS ${kb(files.js[1])} after Brotli (${kb(files.js[0])} raw); budget 150 KB`);
report(`page CSS ${kb(files.css[1])} after Brotli (${kb(files.css[0])} raw); kept small`);
report(`page SVG files ${kb(files.svg[1])} after Brotli (${kb(files.svg[0])} raw); kept small`);

// A fresh profile: no key, so the page stays on its splash.
const script = [];
const splash = [];
for (let i = 0; i < RUNS; i++) {
  const s = await start("kestrun:uncovered");
  script.push(s.firstScript);
  splash.push(s.atMark);
  await stop(s.run);
}
report(`exec -> first page script: median ${ms(median(script))} of ${RUNS} [${script.map(Math.round)}]; budget 650 ms`);
report(`exec -> splash painted: median ${ms(median(splash))} of ${RUNS} [${splash.map(Math.round)}]; budget 900 ms`);

// Store a key as activation does (the shell's secret store) and mark onboarding done. Hysteria2,
// as the run walk: the engine built here may lack WireGuard.
{
  const s = await start("kestrun:uncovered");
  await s.run.wd("POST", `/session/${s.run.sessionId}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      window.kestrunShell.invoke("secret_set", { name: "accessKey", value: ${JSON.stringify(KEY)} })
        .then(() => done(true), (e) => done(String(e)));`,
    args: [],
  });
  await s.sync(`localStorage.setItem(${JSON.stringify(FACTS.prefsKey)},
    JSON.stringify({ onboarded: true, lang: "en", protocol: "hysteria2" })); return true;`);
  await stop(s.run);
}
// The floor, alone on the machine: a bare window's memory with the same libraries.
let bareMemory;
{
  const bare = await startBare("static");
  bareMemory = pss(bare.processes());
  await bare.stop();
}

const home = [];
let shown;
for (let i = 0; i < RUNS; i++) {
  shown = await start("kestrun:main-shown");
  home.push(shown.atMark);
  if (i < RUNS - 1) await stop(shown.run);
}
report(`exec -> Home painted with a stored key: median ${ms(median(home))} of ${RUNS} [${home.map(Math.round)}] (the splash holds at least 1600 ms)`);

const { run, sync } = shown;
const mb = (kb) => `${Math.round(kb / 1024)} MB`;
try {
  await sleep(5000);
  const appMemory = pss(shellPids().flatMap(descendants).map((p) => [p, ROLES[comm(p)] ?? comm(p)]));
  report(
    `PSS with Home shown: app ${mb(appMemory.total)} (${appMemory.parts} MB), bare window ${mb(bareMemory.total)} (${bareMemory.parts} MB): ` +
      `${(appMemory.total / bareMemory.total).toFixed(2)}× the bare window; budget ≤ 1×`,
  );
  report(`private memory (USS) with Home shown: app ${mb(appMemory.own)}, bare window ${mb(bareMemory.own)}`);

  const archState = `const a = document.querySelector(".k-arch-area svg[data-state]"); return a && a.dataset.state;`;
  const until = async (what, script, timeout = 90000) => {
    const end = Date.now() + timeout;
    for (;;) {
      const v = await sync(script);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(200);
    }
  };
  // A click through the DOM also reaches the arch while the window is in the tray.
  const pressArch = () =>
    until("the arch", `const b = document.querySelector(".k-arch-area [role=button], .k-arch-area button"); if (b) b.click(); return !!b;`);
  const connect = async () => {
    await pressArch();
    // The first tunnel installs the helper through the sandbox's pkexec and ends on the
    // first-connection page, whose button brings Home back. A failed start is retried on its
    // own; only "on" ends the wait.
    const seen = `(() => { const first = document.querySelector(".k-first .k-button"); if (first) first.click();
      const s = (() => { ${archState} })();
      return { s, notice: [...document.querySelectorAll("[role=alert], [role=status]")].map((e) => e.textContent).join(" | ") }; })()`;
    try {
      await until("the tunnel", `const v = ${seen}; return v.s === "on" && !document.querySelector(".k-first") ? v : null;`);
    } catch (e) {
      const page = await sync(`return [${seen}, document.body.innerText.slice(0, 600)];`);
      const state = await run.wd("POST", `/session/${run.sessionId}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          window.kestrunShell.invoke("tunnel_state", {}).then(done, (e) => done("failed: " + e));`,
        args: [],
      });
      const tail = (file) => {
        try {
          return readFileSync(file, "utf8").split("\n").slice(-8).join("\n");
        } catch (err) {
          return String(err.code);
        }
      };
      throw new Error(
        `${e.message}: ${JSON.stringify({ page, tunnel_state: state })}\n` +
          `helper: ${tail("/run/kestrun-sandbox/units/kestrun-helper.log")}\n` +
          `engine: ${tail("/var/lib/kestrun-helper/sing-box.log")}`,
      );
    }
  };
  const disconnect = async () => {
    await pressArch();
    await until("Home off", `return (() => { ${archState} })() === "off";`, 30000);
  };

  await connect();
  await idle("connected, window shown", { floors: ["clock", "breath"], ratio: 1.3 });
  await disconnect();
  await idle("disconnected, window shown", { floors: ["static"], budget: 0.3 });

  await screenWalk();

  await connect();
  execFileSync(join(BIN, "kestrun-bench-x11"), ["close", "Kestrun"]);
  await until("the window in the tray", `return document.visibilityState === "hidden";`, 10000);
  await idle("connected, in the tray", { budget: 0.3 });
  await disconnect();
  await idle("disconnected, in the tray", { budget: 0.1 });
} catch (e) {
  report(`failed: ${e && e.stack ? e.stack : e}`);
  process.exitCode = 1;
} finally {
  await stop(run);
}

/**
 * MEASURES idle measures of IDLE_SECONDS each of the whole app and of the bare windows in `floors`
 * beside it over the same seconds, so all see the same load from the machine's other users.
 * Prints the medians with their range, each process's share, and its wake-ups a second with the
 * threads that wake most. The ratio and budget lines judge against the first floor.
 */
async function idle(label, { floors = [], ratio, budget }) {
  await sleep(3000);
  const bares = [];
  const rounds = [];
  let frames;
  try {
    for (const mode of floors) bares.push(await startBare(mode));
    for (let k = 0; k < MEASURES; k++) {
      // The frames each window draws, counted by the X server over the first measure.
      if (k === 0) frames = Promise.all(["Kestrun", ...floors.map((m) => BARE[m].title)].map(framesDrawn));
      const a = snapshot(appProcesses());
      const b = bares.map((bare) => snapshot(bare.processes()));
      await sleep(IDLE_SECONDS * 1000);
      rounds.push({ app: usage(a), bare: b.map(usage) });
    }
    frames = await frames;
  } finally {
    for (const bare of bares) await bare.stop();
  }
  const total = (list) => list.reduce((sum, p) => sum + p.cpu, 0);
  const appCpu = rounds.map((r) => total(r.app));
  const byRole = (key, pick) => {
    const roles = [...new Set(rounds.flatMap((r) => r[key].map((p) => p.role)))];
    return roles.map((role) => [role, median(rounds.map((r) => r[key].filter((p) => p.role === role).reduce((s, p) => s + pick(p), 0)))]);
  };
  const shares = byRole("app", (p) => p.cpu).map(([role, v]) => `${role} ${v.toFixed(2)}`).join(", ");
  let line = `idle CPU ${label}: app ${spread(appCpu)} % of a core, median [range] of ${MEASURES} × ${IDLE_SECONDS} s (${shares} %)`;
  floors.forEach((mode, f) => {
    const bareCpu = rounds.map((r) => total(r.bare[f]));
    line += `; ${BARE[mode].name} beside it ${spread(bareCpu)} %, app / it ${spread(appCpu.map((v, i) => v / Math.max(bareCpu[i], 0.01)))}`;
  });
  report(`${line}; budget ${ratio ? `${ratio}× ${BARE[floors[0]].name}` : `${budget} %`}`);
  const [appFrames, ...bareFrames] = frames;
  report(`  frames drawn a second ${label}: app ${appFrames}${floors.map((m, f) => `, ${BARE[m].name} ${bareFrames[f]}`).join("")}`);
  // Wake-ups: each process's median rate, and its threads' rates over all the measures.
  const threads = new Map();
  for (const r of rounds)
    for (const p of r.app)
      for (const [name, n] of p.threads) {
        const key = `${p.role}\t${name}`;
        threads.set(key, (threads.get(key) ?? 0) + n / rounds.length);
      }
  const wake = byRole("app", (p) => p.wakeups).map(([role, v]) => {
    const top = [...threads].filter(([k]) => k.startsWith(`${role}\t`)).sort((x, y) => y[1] - x[1]).slice(0, 4);
    return `${role} ${v.toFixed(1)} (${top.map(([k, n]) => `${k.split("\t")[1]} ${n.toFixed(1)}`).join(", ")})`;
  });
  report(`  wake-ups a second ${label}: ${wake.join("; ")}`);
}

/** How many times a second the window titled `title` is drawn over IDLE_SECONDS ("none" when unmapped). */
function framesDrawn(title) {
  return new Promise((resolve) => {
    execFile(join(BIN, "kestrun-bench-x11"), ["frames", title, String(IDLE_SECONDS)], (err, out) =>
      resolve(err ? "none (not shown)" : out.trim()),
    );
  });
}

/**
 * The web process's private memory across 1,000 screen changes (the four tabs in turn, back to
 * Home every fourth), measured at the start, after the first pass (every screen seen once) and at
 * the end, after a pause for the collector.
 */
async function screenWalk() {
  const CHANGES = Number(process.env.SCREEN_CHANGES ?? 1000);
  const web = () => shellPids().flatMap(descendants).filter((p) => comm(p) === "WebKitWebProces");
  const own = () => web().reduce((sum, p) => sum + memoryKb(p).uss, 0);
  const walk = (n) =>
    run.wd("POST", `/session/${run.sessionId}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        (async () => {
          for (let i = 1; i <= ${n}; i++) {
            const tabs = [...document.querySelectorAll("[role=tab]")].filter((t) => t.getClientRects().length > 0);
            tabs[i % tabs.length].click();
            await frame();
            await new Promise((r) => setTimeout(r, 30));
          }
          return document.querySelector("[role=tab][aria-selected=true]")?.textContent ?? "";
        })().then(done, (e) => done("failed: " + e));`,
      args: [],
    });
  await run.wd("POST", `/session/${run.sessionId}/timeouts`, { script: 120000 });
  const start = own();
  await walk(4);
  await sleep(3000);
  const firstPass = own();
  const started = Date.now();
  for (let done = 4; done < CHANGES; done += 100) {
    const got = await walk(Math.min(100, CHANGES - done));
    if (typeof got === "string" && got.startsWith("failed")) throw new Error(`screen walk: ${got}`);
  }
  const seconds = (Date.now() - started) / 1000;
  const right = own();
  // The collector and the allocator give memory back lazily: the lowest of a minute's samples.
  let settled = right;
  for (let i = 0; i < 12; i++) {
    await sleep(5000);
    settled = Math.min(settled, own());
  }
  const growth = (from) => {
    const g = (100 * (settled - from)) / from;
    return `${g >= 0 ? "+" : ""}${g.toFixed(1)} %`;
  };
  report(
    `web process private memory: ${mb(start)} at Home, ${mb(firstPass)} after every tab once, ${mb(right)} right after ${CHANGES} ` +
      `screen changes (${seconds.toFixed(0)} s), ${mb(settled)} a minute later: ${growth(firstPass)} from the first pass ` +
      `(${growth(start)} from Home); budget within 10 %`,
  );
}
