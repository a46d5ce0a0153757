// The page's budgets measured in the real window, for `make bench`: start-up to the first page
// script and to the splash (median of runs), start-up to Home with a stored key, the whole app's
// PSS with Home shown, idle CPU connected and disconnected (every process, the helper and the
// engine included), and the page's files after Brotli. Runs inside the sandbox through run.sh's
// headless path, as the unprivileged user:
//   node budgets.mjs <shell binary> <out dir> <api base> <public-address URL>
// Prints figures beside their budgets; asserts nothing. Env: RUNS (5), IDLE_SECONDS (60).
import { execFileSync } from "node:child_process";
import { appendFileSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { FACTS } from "./test_facts.mjs";
import { openShell, sleep } from "./webdriver.mjs";

const [shell, out] = process.argv.slice(2);
const RUNS = Number(process.env.RUNS ?? 5);
const IDLE_SECONDS = Number(process.env.IDLE_SECONDS ?? 60);
// The page build the shell embeds.
const DIST = join(process.env.KESTRUN_BUILD_DIR ?? new URL("../../build", import.meta.url).pathname, "ui-dist");
const KEY = FACTS.demoKeys.valid;
const HZ = 100; // USER_HZ on Linux
const logFile = join(out, "budgets.log");
const report = (line) => {
  appendFileSync(logFile, `${line}\n`);
  console.log(`budgets: ${line}`);
};
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (v) => `${Math.round(v)} ms`;

// ---- processes ----

function pids() {
  return readdirSync("/proc").filter((n) => /^\d+$/.test(n)).map(Number);
}
function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
  } catch {
    return [];
  }
}
function shellPids() {
  return pids().filter((p) => cmdline(p)[0]?.endsWith("/kestrun-desktop"));
}
function descendants(pid) {
  const found = [pid];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const children = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      for (const c of children ? children.split(/\s+/) : []) found.push(...descendants(Number(c)));
    }
  } catch {
    // exited meanwhile
  }
  return found;
}
/** The installed helper and the engine it runs (root's processes: only their stat is readable). */
function tunnelPids() {
  return pids().filter((p) => cmdline(p)[0]?.startsWith("/opt/kestrun-helper/"));
}
function name(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}
function ticks(list) {
  let sum = 0;
  for (const p of list) {
    try {
      const f = readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ");
      sum += Number(f[11]) + Number(f[12]);
    } catch {
      // exited
    }
  }
  return sum;
}
/**
 * A process's memory in KiB from one read of smaps_rollup: PSS, and what it alone holds (USS). PSS
 * also charges it a share of every library, larger when fewer other processes map the same
 * libraries (a quiet machine gives a larger PSS). Zeros for a process gone meanwhile.
 */
function memoryKb(pid) {
  let text = "";
  try {
    text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  } catch {
    // exited meanwhile
  }
  const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
  return { pss: kb("Pss"), uss: kb("Private_Clean") + kb("Private_Dirty") };
}
async function waitGone() {
  for (let i = 0; i < 100 && shellPids().length > 0; i++) await sleep(100);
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
const home = [];
let shown;
for (let i = 0; i < RUNS; i++) {
  shown = await start("kestrun:main-shown");
  home.push(shown.atMark);
  if (i < RUNS - 1) await stop(shown.run);
}
report(`exec -> Home painted with a stored key: median ${ms(median(home))} of ${RUNS} [${home.map(Math.round)}] (the splash holds at least 1600 ms)`);

const { run, sync } = shown;
try {
  await sleep(5000);
  const app = () => shellPids().flatMap(descendants);
  let total = 0;
  let own = 0;
  const parts = [];
  for (const p of app()) {
    const { pss, uss } = memoryKb(p);
    total += pss;
    own += uss;
    parts.push(`${name(p)} ${Math.round(pss / 1024)}`);
  }
  report(`PSS with Home shown: ${Math.round(total / 1024)} MB (${parts.join(", ")} MB); budget 200 MB`);
  report(`private memory (USS) with Home shown: ${Math.round(own / 1024)} MB`);

  const idle = async (label, budget) => {
    await sleep(3000);
    const list = [...app(), ...tunnelPids()];
    const before = list.map((p) => ticks([p]));
    await sleep(IDLE_SECONDS * 1000);
    const pct = (t) => (100 * t) / HZ / IDLE_SECONDS;
    const each = list.map((p, i) => [name(p), ticks([p]) - (before[i] ?? 0)]);
    const total = each.reduce((sum, [, t]) => sum + t, 0);
    const parts = each.map(([n, t]) => `${n} ${pct(t).toFixed(2)}`).join(", ");
    report(`idle CPU ${label}: ${pct(total).toFixed(2)} % of a core over ${IDLE_SECONDS} s (${parts} %); budget ${budget} %`);
  };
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
  const pressArch = () =>
    until("the arch", `const b = document.querySelector(".k-arch-area [role=button], .k-arch-area button"); if (b) b.click(); return !!b;`);

  // Connected: the first tunnel installs the helper through the sandbox's pkexec and ends on the
  // first-connection page, whose button brings Home back.
  await pressArch();
  // A failed start is retried on its own; only "on" ends the wait.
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
  await idle("connected, Home shown", 2);

  await pressArch();
  await until("Home off", `return (() => { ${archState} })() === "off";`, 30000);
  await idle("disconnected, Home shown", 0.5);
} catch (e) {
  report(`failed: ${e && e.stack ? e.stack : e}`);
  process.exitCode = 1;
} finally {
  await stop(run);
}
