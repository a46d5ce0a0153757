// The accessibility walk: every screen of the page in the real window, reached by presses, and on
// each one the tree a screen reader reads through AT-SPI (atspi_reader.py) held against what the
// screen shows (checks.ts), then a walk with Tab through its controls.
//   node --import tsx walk.mjs <shell binary> <out dir> <api base>
import { spawn } from "node:child_process";
import { appendFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { ARCH_STATE, LAYOUTS, openWindow, pressing, sleep } from "../../../desktop/tools/screens_lib.mjs";
import { FACTS } from "../../../desktop/tools/test_facts.mjs";
import { TABLES } from "../../../ui/texts/index.ts";
import { checkScreen, junit } from "./checks.ts";
import { CONTROLS_SCRIPT } from "./page.mjs";

const [shell, out, apiBase] = process.argv.slice(2);
const langs = (process.env.KESTRUN_A11Y_LANGS || "en,ru").split(",");
const unknown = langs.filter((l) => !Object.hasOwn(TABLES, l));
if (unknown.length) throw new Error(`unknown language ${unknown.join(", ")}`);
const adminToken = readFileSync(join(out, ".admin-token"), "utf8").trim();
const KEYS = FACTS.demoKeys;
const PREFS = JSON.stringify(FACTS.prefsKey);
const TAB = "\uE004";
const log = (line) => {
  appendFileSync(join(out, "a11y.log"), `${new Date().toISOString()} ${line}\n`);
  console.log(`a11y: ${line}`);
};

/** The AT-SPI reader: each JSON request answered by one JSON line carrying the request's id. */
function startReader() {
  const script = fileURLToPath(new URL("./atspi_reader.py", import.meta.url));
  const proc = spawn("/usr/bin/python3", [script], { stdio: ["pipe", "pipe", "inherit"] });
  const waiting = new Map();
  createInterface({ input: proc.stdout }).on("line", (line) => {
    const answer = JSON.parse(line);
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  });
  let last = 0;
  const next = (id, what) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        // A late answer then finds no one waiting for it.
        waiting.delete(id);
        reject(new Error(`the AT-SPI reader did not answer ${what}`));
      }, 30000);
      waiting.set(id, (v) => {
        clearTimeout(timer);
        resolve(v);
      });
    });
  const ready = next(0, "its start");
  return {
    ready,
    ask(request) {
      last += 1;
      const answer = next(last, request.op);
      proc.stdin.write(`${JSON.stringify({ ...request, id: last })}\n`);
      return answer;
    },
    close: () => proc.kill(),
  };
}

/** Every text the page can show in a language, as the page layers them (English fills gaps). */
function textsOf(lang) {
  const en = TABLES.en;
  const own = TABLES[lang];
  return Object.values({
    ...en.base,
    ...en.supplementary,
    ...en.desktop,
    ...own.base,
    ...own.supplementary,
    ...own.desktop,
  });
}

const reader = startReader();
await reader.ready;
// What the shell prints (a GTK warning, a crash) is kept beside the trees.
const w = await openWindow(shell, [], { log: join(out, "shell.log") });
const phone = LAYOUTS[0];
const cases = [];
let lang = "en";
let texts = textsOf(lang);

async function admin(path, value) {
  const res = await fetch(`${apiBase}/__admin/${path}`, {
    method: "POST",
    headers: { authorization: `Bearer ${adminToken}`, "content-type": "application/json" },
    body: JSON.stringify(value ?? {}),
  });
  if (!res.ok) throw new Error(`admin ${path}: ${res.status}`);
}

// ---- reading one screen ----

/**
 * Where one Tab put the focus: the last focus event inside the page, else the last one at all (the
 * focus left the page for the window's widgets), or null when none came.
 */
async function focusAfterTab() {
  await w.keys(TAB);
  const events = [];
  for (let t = 0; t < 12; t++) {
    await sleep(t ? 100 : 60);
    const got = (await reader.ask({ op: "focus" })).events ?? [];
    if (!got.length && events.length) break;
    events.push(...got);
  }
  return events.findLast((e) => e.inPage) ?? events.at(-1) ?? null;
}

/**
 * Tab from the top of the screen until the focus comes round again: a stop that takes no focus
 * of its own sits first in the page and holds the focus at the start.
 */
async function tabWalk(count) {
  await w.sync(`const s = document.createElement('div');
    s.id = '__kTabStart'; s.tabIndex = -1; s.style.cssText = 'position:fixed;top:0;left:0;width:1px;height:1px;outline:none';
    document.body.prepend(s); s.focus(); return true;`);
  await sleep(200);
  await reader.ask({ op: "focus" });
  const stops = [];
  const seen = new Set();
  for (let i = 0; i < count + 3; i++) {
    const stop = await focusAfterTab();
    stops.push(stop);
    if (stop?.path) {
      if (seen.has(stop.path)) break;
      seen.add(stop.path);
    } else if (stops.at(-2) === null) break;
  }
  await w.sync(`document.getElementById('__kTabStart')?.remove();
    const a = document.querySelector('.k-scroll-area'); if (a) a.scrollTop = 0;
    document.activeElement?.blur(); return true;`);
  return stops;
}

async function inspect(screen) {
  const t0 = Date.now();
  let findings;
  let record = {};
  try {
    await w.settle(250);
    // The tree follows the page a moment later.
    await sleep(300);
    const { controls } = await w.sync(CONTROLS_SCRIPT);
    const tree = await reader.ask({ op: "tree" });
    const fresh = await reader.ask({ op: "tree", fresh: true });
    const stops = tree.error ? [] : await tabWalk(controls.length);
    findings = tree.error
      ? [tree.error]
      : checkScreen({ nodes: tree.nodes, fresh: fresh.nodes, controls, stops, texts });
    record = { controls, nodes: tree.nodes, fresh: fresh.nodes, stops };
  } catch (e) {
    findings = [`could not read the screen: ${e.message}`];
  }
  cases.push({ name: `${lang} ${screen}`, findings, ms: Date.now() - t0 });
  const file = join(out, lang, screen.replace(/[^a-z0-9]+/gi, "-"));
  mkdirSync(join(out, lang), { recursive: true });
  writeFileSync(`${file}.json`, JSON.stringify({ screen, findings, ...record }, null, 1));
  // The screen as it was read, to look at beside its findings.
  await w.screenshot(`${file}.png`).catch(() => {});
  log(
    `${lang} ${screen}: ${findings.length ? `${findings.length} finding(s)\n  ${findings.join("\n  ")}` : "ok"}`,
  );
}

/** A screen the walk could not reach is a failure of its own, and the walk goes on. */
async function step(name, fn) {
  try {
    await fn();
  } catch (e) {
    cases.push({ name: `${lang} ${name}`, findings: [`not reached: ${e.message}`], ms: 0 });
    log(`${lang}: could not reach ${name}: ${e.message}`);
  }
}

// ---- pressing (as the screenshot walk presses) ----

const { helpers, press, primary, back, tab, row, shown } = pressing(() => w);
const archState = ARCH_STATE;
const arch = "__k.one('.k-main .k-arch-area [role=button], .k-main .k-arch-area button')";

async function typeKey(text) {
  const field = "return document.querySelector('input');";
  await w.sync(
    "const i = document.querySelector('input'); if (i) { i.focus(); i.select(); } return true;",
  );
  await w.type("the key field", field, "\uE003".repeat(30));
  await w.type("the key field", field, text);
}
async function reload() {
  await w.sync("setTimeout(() => location.reload(), 0); return true;");
  await sleep(300);
  await w.waitFor(
    "the page",
    "return document.readyState === 'complete' && !!window.kestrunShell;",
  );
  await helpers();
}
async function storedKey(key) {
  await w.invoke("tunnel_disconnect").catch(() => {});
  await w.invoke("secret_set", { name: "accessKey", value: key });
  const prefs = {
    lang,
    onboarded: true,
    vpnPermSeen: true,
    firstConnDone: true,
    protocol: "hysteria2",
  };
  await w.sync(
    `localStorage.setItem(${PREFS}, JSON.stringify(${JSON.stringify(prefs)})); return true;`,
  );
  await reload();
  await shown("the main area", "document.querySelector('.k-main')");
}

// ---- the walk, per language ----

async function onboarding() {
  await w.invoke("tunnel_disconnect").catch(() => {});
  await w.invoke("secret_remove", { name: "accessKey" });
  await w.sync(
    `localStorage.clear(); localStorage.setItem(${PREFS}, JSON.stringify({ lang: "${lang}", protocol: "hysteria2" })); return true;`,
  );
  await reload();
  for (const n of [1, 2, 3]) {
    await shown(`welcome ${n}`, `document.querySelector('[data-page="${n}"]')`, 10000);
    await inspect(`welcome ${n}`);
    await primary();
  }
  await shown("key entry", "document.querySelector('input')");
  await inspect("key entry");
  await step("key refused", async () => {
    await typeKey(KEYS.unknown);
    await primary();
    await shown("the refused page", "document.querySelector('.k-refused-row')", 45000);
    await inspect("key refused");
    await back();
    await shown(
      "key entry",
      "!document.querySelector('.k-refused-row') && document.querySelector('input')",
    );
  });
  await typeKey(KEYS.full);
  await primary();
  await shown("the device list", "document.querySelectorAll('[role=radio]').length >= 3", 30000);
  await press("a device", "__k.one('[role=radio]', 1)");
  await inspect("device limit");
  await primary();
  await shown("the helper step", "document.querySelector('.k-permission-arch')", 20000);
  await inspect("helper installation");
  await primary();
  await shown(
    "first destination",
    "document.querySelector('[data-place]') && !document.querySelector('.k-main')",
    60000,
  );
  await inspect("first destination");
}
async function connected() {
  await primary();
  await shown("the first-connection page", "document.querySelector('.k-first')", 90000);
  await inspect("first connection");
  await press("Done", "__k.one('.k-first .k-button')");
  await shown("on", `${archState} === 'on'`, 30000);
  await sleep(1500);
  await inspect("home, connected");
  await tab(1);
  await shown("doors", "document.querySelector('[data-place]')");
  await sleep(1500);
  await inspect("places");
  await tab(0);
  await press("the arch", arch);
  await shown("off", `${archState} === 'off'`, 30000);
  await inspect("home, not connected");
}

async function help() {
  await tab(2);
  await shown("the help list", "document.querySelector('.k-help-search input')");
  await inspect("help");
  await step("article", async () => {
    await row("activity");
    await shown("the article", "document.querySelector('.k-help-feedback')");
    await inspect("article");
    await back();
  });
  await step("diagnostics", async () => {
    await row("refresh");
    await shown("diagnostics", "document.querySelector('.k-diag-badge')");
    await sleep(2000);
    await inspect("diagnostics");
    await back();
  });
  await step("contact", async () => {
    await press("the contact block", "__k.one('.k-help-contact')");
    await shown("contact", "document.querySelector('.k-topics')");
    await inspect("contact");
    await back();
  });
}

async function account() {
  await tab(3);
  await shown("the account", "document.querySelector('.k-ticket')");
  await sleep(800);
  await inspect("account");
  await step("my key", async () => {
    await row("key");
    await shown("the key box", "document.querySelector('.k-keybox')");
    await inspect("my key");
    await back();
  });
  await step("devices", async () => {
    await row("phone");
    await shown("devices", "document.querySelector('.k-devices-head')");
    await sleep(800);
    await inspect("devices");
    await back();
  });
  await row("settings");
  await shown("settings", "document.querySelector('[role=switch]')");
  await inspect("settings");
  await step("remove the key", async () => {
    await w.sync(
      "const a = __k.one('.k-scroll-area'); if (a) a.scrollTop = a.scrollHeight; return true;",
    );
    await row("close");
    await shown("the confirmation", "document.querySelector('[role=alertdialog]')", 5000);
    await inspect("remove the key");
    await press("Cancel", "document.querySelector('[data-dialog-cancel] button')");
    await shown("no dialog", "!document.querySelector('[role=alertdialog]')", 5000);
  });
  await step("apps outside the tunnel", async () => {
    await row("grid");
    await shown("apps", "!document.querySelector('[role=switch]')");
    await inspect("apps outside the tunnel");
    await back();
  });
  await step("language and about", async () => {
    await row("globe");
    await shown("languages", "document.querySelectorAll('[role=radio]').length === 4");
    await inspect("language and about");
    await row("doc", 2);
    await shown("licences", "!document.querySelector('[role=radio]')");
    await inspect("licences");
    await back();
    await back();
  });
  await back();
  await step("updates", async () => {
    await row("refresh");
    await shown("updates", "document.querySelector('[role=switch]')");
    await sleep(500);
    await inspect("updates");
    await back();
  });
}

/** The main tabs in the tablet landscape layout: the side navigation beside the screens. */
async function landscape() {
  const wide = LAYOUTS.find((l) => l.name === "tablet-landscape");
  await w.resize(wide.width, wide.height);
  try {
    await tab(0);
    await shown("Home", `${archState} === 'off'`);
    await inspect("landscape: home");
    await tab(1);
    await shown("doors", "document.querySelector('[data-place]')");
    await sleep(1000);
    await inspect("landscape: places");
    await tab(2);
    await shown("the help list", "document.querySelector('.k-help-search input')");
    await inspect("landscape: help");
    await tab(3);
    await shown("the account", "document.querySelector('.k-ticket')");
    await sleep(800);
    await inspect("landscape: account");
  } finally {
    await w.resize(phone.width, phone.height);
  }
}

async function expired() {
  await storedKey(KEYS.expired);
  await shown(
    "the expired home",
    "document.querySelector('.k-main .k-arch-area svg[data-state=muted]')",
    15000,
  );
  await inspect("home, key expired");
}

try {
  await helpers();
  await w.resize(phone.width, phone.height);
  for (const l of langs) {
    lang = l;
    texts = textsOf(lang);
    log(`${lang}: start`);
    await admin("reset");
    await step("onboarding", onboarding);
    await step("connected", connected);
    await step("help", help);
    await step("account", account);
    if (lang === "en") await step("landscape", landscape);
    await step("expired key", expired);
  }
} catch (e) {
  cases.push({ name: "walk", findings: [`the walk stopped: ${e.stack ?? e}`], ms: 0 });
} finally {
  await w.invoke("tunnel_disconnect").catch(() => {});
  await w.close();
  reader.close();
  writeFileSync(join(out, "junit.xml"), junit("a11y", cases));
  const failed = cases.filter((c) => c.findings.length);
  log(`${cases.length} screens read, ${failed.length} with findings`);
  process.exitCode = failed.length ? 1 : 0;
}
