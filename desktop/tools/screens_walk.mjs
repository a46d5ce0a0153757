// `make screenshots`: walks every screen and state of the page in the real window, once per
// language, and shoots each state in the three layouts. States come from the user's presses, the
// dev service's demo keys, its failure injection and extras, stored preferences, and (through the
// control pipe screens.sh serves as root) places that stop answering and a refused pkexec.
//   node screens_walk.mjs <shell binary> <out dir> <api base> <control pipe>
import { execFileSync } from "node:child_process";
import { appendFileSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ARCH_STATE, LANGS, LAYOUTS, openWindow, pressing, shotBook, sleep } from "./screens_lib.mjs";
import { FACTS } from "./test_facts.mjs";

const [shell, out, apiBase, controlPipe] = process.argv.slice(2);
const langs = process.env.KESTRUN_SCREENS_LANGS ? process.env.KESTRUN_SCREENS_LANGS.split(",") : LANGS;
// A language the page does not know would be shot in English under its name.
const unknown = langs.filter((l) => !LANGS.includes(l));
if (unknown.length) throw new Error(`unknown language ${unknown.join(", ")} (known: ${LANGS.join(", ")})`);
const adminToken = readFileSync(join(out, ".admin-token"), "utf8").trim();
const logFile = join(out, "screens.log");
const log = (line) => {
  appendFileSync(logFile, `${new Date().toISOString()} ${line}\n`);
  console.log(`screens: ${line}`);
};
const book = shotBook(out, ".manifest.json");
const missed = [];

const KEYS = FACTS.demoKeys;
const PREFS = JSON.stringify(FACTS.prefsKey);

async function admin(path, value) {
  const res = await fetch(`${apiBase}/__admin/${path}`, {
    method: "POST",
    headers: { authorization: `Bearer ${adminToken}`, "content-type": "application/json" },
    body: JSON.stringify(value ?? {}),
  });
  if (!res.ok) throw new Error(`admin ${path}: ${res.status}`);
}
const fail = (rule) => admin("fail", rule);
function control(cmd) {
  writeFileSync(controlPipe, `${cmd}\n`);
  return sleep(400);
}

// One window, and one WebDriver session, per language: a session lost in one language's walk
// leaves the others whole, and each starts from a fresh shell. The shell's output is kept beside
// the shots, so a lost session leaves its cause.
let w;
let lang = "en";

// ---- looking ----

const phone = LAYOUTS[0];
async function shootLayout(area, screen, layout) {
  if (process.env.KESTRUN_SCREENS_TRACE) log(`resize ${layout.name}`);
  await w.resize(layout.width, layout.height);
  if (process.env.KESTRUN_SCREENS_TRACE) log("settle");
  await w.settle();
  if (process.env.KESTRUN_SCREENS_TRACE) log("shot");
  await w.screenshot(book.file(area, screen, layout.name, lang));
}
/** One state in the three layouts; the walk itself goes on in the phone layout. */
async function matrix(area, screen, title) {
  log(`${lang}: ${area}/${screen}`);
  book.note(area, screen, title);
  for (const layout of LAYOUTS) await shootLayout(area, screen, layout);
  await w.resize(phone.width, phone.height);
  await w.settle(100);
}
/** A state that runs out or is shown only at the start: brought about anew for each layout. */
async function matrixEach(area, screen, title, bringAbout) {
  log(`${lang}: ${area}/${screen}`);
  book.note(area, screen, title);
  for (const layout of LAYOUTS) {
    await w.resize(layout.width, layout.height);
    await bringAbout();
    await w.settle(100);
    await w.screenshot(book.file(area, screen, layout.name, lang));
  }
  await w.resize(phone.width, phone.height);
  await w.settle(100);
}
/**
 * Makes the stand-in browser or mail program (screens.sh registers both) present or missing, so
 * the shell's URL opener succeeds or fails. Only a browser is present at the start.
 */
function handler(name, present) {
  rmSync(join(out, name), { force: true });
  if (present) symlinkSync("/bin/true", join(out, name));
}

/** Runs a step; a state that could not be reached is logged and the walk goes on. */
async function step(name, fn) {
  try {
    await fn();
  } catch (e) {
    log(`${lang}: could not reach ${name}: ${e.message}${e.cause ? ` (${e.cause.message ?? e.cause})` : ""}`);
    missed.push(`${lang} ${name}: ${e.message}`);
  }
}

// ---- pressing ----

const { helpers, press, primary, secondary, back, tab, row, shown } = pressing(() => w);
// Per layout: a scroll offset kept across a resize is no longer the end once the content reflows.
const scrollToEnd = () => w.sync("const a = __k.one('.k-scroll-area'); if (a) a.scrollTop = a.scrollHeight; return true;");
const archState = ARCH_STATE;

async function typeKey(text) {
  const field = "return document.querySelector('input');";
  await w.sync("const i = document.querySelector('input'); if (i) { i.focus(); i.select(); } return true;");
  await w.type("the key field", field, "\uE003".repeat(30));
  await w.type("the key field", field, text);
}

/** A fresh profile in this language (no key, never onboarded), stopped at the splash. */
async function freshStart() {
  await w.invoke("tunnel_disconnect").catch(() => {});
  await w.invoke("secret_remove", { name: "accessKey" });
  await w.sync(`localStorage.clear(); localStorage.setItem(${PREFS}, JSON.stringify({ lang: "${lang}", protocol: "hysteria2" })); return true;`);
}
/** A stored key on an onboarded machine, as the user finds Kestrun on a later start. */
async function storedKey(key, extraPrefs = {}) {
  await w.invoke("tunnel_disconnect").catch(() => {});
  await w.invoke("secret_set", { name: "accessKey", value: key });
  const prefs = { lang, onboarded: true, vpnPermSeen: true, firstConnDone: true, protocol: "hysteria2", ...extraPrefs };
  await w.sync(`localStorage.setItem(${PREFS}, JSON.stringify(${JSON.stringify(prefs)})); return true;`);
  await reload();
  await shown("the main area", "document.querySelector('.k-main')");
}
async function reload() {
  await w.sync("setTimeout(() => location.reload(), 0); return true;");
  await sleep(300);
  await w.waitFor("the page", "return document.readyState === 'complete' && !!window.kestrunShell;");
  await helpers();
}

// ---- the walk, per language ----

async function onboarding() {
  await freshStart();
  await step("splash", () =>
    matrixEach("onboarding", "splash", "Splash (mascot awake)", async () => {
      await reload();
      await sleep(900);
    }),
  );
  await shown("welcome 1", "document.querySelector('[data-page]')", 8000);
  for (const n of [1, 2, 3]) {
    await shown(`welcome ${n}`, `document.querySelector('[data-page="${n}"]')`);
    await matrix("onboarding", `welcome${n}`, `Welcome page ${n}`);
    await primary();
  }
  await shown("key entry", "document.querySelector('input')");
  await matrix("onboarding", "key-entry", "Key entry, empty");
  await typeKey(KEYS.unknown.toLowerCase());
  await matrix("onboarding", "key-entry-typed", "Key entry, a key typed in lower case (shown upper-cased)");

  const refused = async (screen, title, key, rule) => {
    await step(screen, async () => {
      if (rule) await fail({ path: "/session", times: 1, ...rule });
      if (key !== null) await typeKey(key);
      await primary();
      await shown("the refused page", "document.querySelector('.k-refused-row')", 45000);
      await matrix("onboarding", screen, title);
    });
    // A failure rule the page did not use up must not reach the next step.
    await admin("reset");
  };
  await refused("refused-unknown", "Key refused: unknown key (with the tip)", null);
  await step("refused-nomail", async () => {
    await secondary();
    await shown("the mail fall-back", "document.querySelector('.k-refused-row') && [...document.querySelectorAll('[data-icon=copy]')].length", 8000);
    await matrix("onboarding", "refused-nomail", "Key refused, Contact support with no mail program: the address to copy");
  });
  const backToEntry = async () => {
    await back();
    await shown("key entry", "!document.querySelector('.k-refused-row') && document.querySelector('input')");
  };
  for (const [screen, title, key, rule] of [
    ["refused-format", "Key refused: bad format", "KST-12", null],
    ["refused-blocked", "Key refused: blocked key", KEYS.blocked, null],
    ["refused-rate", "Key refused: rate-limited", KEYS.rateLimited, null],
    ["refused-server", "Key refused: the service failed (500)", KEYS.valid, { status: 500, body: { error: "server" } }],
    ["refused-network", "Key refused: the service unreachable", KEYS.valid, { hangup: true, times: 6 }],
  ]) {
    await step(`back from the refused page before ${screen}`, backToEntry);
    await refused(screen, title, key, rule);
  }
  await step("back to key entry", backToEntry);

  // Checking held by a slow answer; the full key then lands on the device limit with no list.
  await typeKey(KEYS.full);
  await fail({ path: "/session", delayMs: 7000, times: 1 });
  await fail({ path: "/devices", status: 200, body: { devices: [], max: 3 }, times: 1 });
  await primary();
  await step("checking", async () => {
    await shown("checking", "document.querySelector('[data-testid=masked-key]')", 5000);
    await matrix("onboarding", "checking", "Checking the key");
  });
  await shown("device limit", "document.querySelector('.k-limit-row')", 20000);
  await step("limit-empty", () => matrix("onboarding", "limit-empty", "Device limit, no device list: the web hint and Try again"));
  await primary();
  await shown("the device list", "document.querySelectorAll('[role=radio]').length >= 3", 15000);
  await matrix("onboarding", "limit", "Device limit with the key's three devices");
  await press("a device", "__k.one('[role=radio]', 1)");
  await matrix("onboarding", "limit-selected", "Device limit, one device chosen for removal");
  await primary();

  await shown("the helper step", "document.querySelector('.k-permission-arch')", 20000);
  await matrix("onboarding", "permission", "Helper installation");
  await step("permission-denied", async () => {
    await control("pkexec-refuse");
    await primary();
    await shown("the refusal notice", "document.querySelector('.k-permission-arch') && document.querySelector('[data-tone=error]')", 20000);
    await matrix("onboarding", "permission-denied", "Helper installation refused at the password prompt");
  });
  await control("pkexec-allow");
  if (await w.sync("return !!document.querySelector('.k-permission-arch');")) await primary();
  await shown("first destination", "document.querySelector('[data-place]') && !document.querySelector('.k-main')", 60000);
  await shown("measurements", "!document.querySelector('[data-place] .k-door-ms') || ![...document.querySelectorAll('.k-door-ms')].some(e => /…|\\.\\.\\./.test(e.textContent))", 10000).catch(() => {});
  await matrix("onboarding", "first-destination", "First destination, Auto");
  await press("Malaysia", "document.querySelector('[data-place=\"my-1\"]')");
  await matrix("onboarding", "first-destination-chosen", "First destination, Malaysia chosen (Auto off)");
}

async function connectedHome() {
  await fail({ path: "/session", delayMs: 6000, times: 1 });
  await primary();
  await step("connecting", async () => {
    await shown("connecting", `${archState} === 'busy'`, 8000);
    await matrix("home", "connecting", "Home, connecting");
  });
  await shown("on", "document.querySelector('.k-first') || " + archState + " === 'on'", 90000);
  await step("first-connection", async () => {
    await shown("the first-connection page", "document.querySelector('.k-first')", 5000);
    await matrix("home", "first-connection", "First connection (You are through!)");
    await press("Done", "__k.one('.k-first .k-button')");
  });
  await shown("on", `${archState} === 'on'`, 30000);
  // Some traffic through the tunnel, so the figures show more than nothing.
  try {
    execFileSync("curl", ["-sS", "--max-time", "30", "-o", "/dev/null", "http://203.0.113.80/bytes/3500000"]);
  } catch (e) {
    log(`${lang}: download through the tunnel failed: ${e.message}`);
  }
  await sleep(2500);
  await matrix("home", "on", "Home, connected, with the session figures");

  await tab(1);
  await shown("doors", "document.querySelector('[data-place]')");
  await matrix("places", "chosen", "Places, Malaysia chosen (Auto off), connected");
  await tab(2);
  await row("refresh");
  await shown("diagnostics", "document.querySelector('.k-diag-badge')");
  await sleep(1500);
  await matrix("help", "diagnostics-ok", "Diagnostics while connected");
  await back();
  await tab(0);
  await press("the arch", "__k.one('.k-main .k-arch-area [role=button], .k-main .k-arch-area button')");
  await shown("off", `${archState} === 'off'`, 30000);
  await matrix("home", "off", "Home, not connected");
  // Auto while off: the choice leaves for Home without moving a tunnel.
  await tab(1);
  await shown("doors", "document.querySelector('[data-place]')");
  await row("bolt");
  await shown("Home", "!document.querySelector('[data-place]') && document.querySelector('.k-main .k-arch-area')");
  await tab(1);
  await shown("doors", "document.querySelector('[data-place]')");
  await sleep(1500);
  await matrix("places", "auto", "Places, Auto (fastest)");
  await tab(0);
}

async function help() {
  await tab(2);
  await shown("the help list", "document.querySelector('.k-help-search input')");
  await matrix("help", "list", "Help list");
  const search = "return document.querySelector('.k-help-search input');";
  await w.type("search", search, "  DIAG ");
  await matrix("help", "search", "Help search for “diag”");
  await w.type("search", search, "\uE003".repeat(10) + "zzz");
  await matrix("help", "search-none", "Help search with no match (the contact block stays)");
  await w.type("search", search, "\uE003".repeat(10));
  await sleep(200);
  for (const [icon, screen, title] of [
    ["bolt", "article-use", "Article: How to use Kestrun (paragraphs)"],
    ["alert", "article-fail", "Article: It does not connect"],
    ["activity", "article-slow", "Article: It is slow (numbered steps)"],
    ["shield", "article-privacy", "Article: What is stored"],
  ]) {
    await step(screen, async () => {
      await row(icon);
      await shown("the article", "document.querySelector('.k-help-feedback')");
      await matrix("help", screen, title);
      if (screen === "article-slow") {
        await matrixEach("help", `${screen}-end`, `${title}, scrolled to the end`, scrollToEnd);
      }
      await back();
      await shown("the help list", "document.querySelector('.k-help-search input')");
    });
  }
  await step("diagnostics-bad", async () => {
    await row("refresh");
    await shown("diagnostics", "document.querySelector('.k-diag-badge')");
    await sleep(2000);
    await matrix("help", "diagnostics-off", "Diagnostics while not connected");
    await back();
  });
  await step("contact", async () => {
    await press("the contact block", "__k.one('.k-help-contact')");
    await shown("contact", "document.querySelector('.k-topics')");
    await matrix("help", "contact", "Contact support (Connection, diagnostics attached)");
    await press("a topic", "__k.one('.k-topic', 0)");
    await w.type("message", "return document.querySelector('textarea');", "The tunnel drops every evening.");
    await primary();
    await shown("the mail fall-back", "document.querySelector('.k-help-nomail')", 8000);
    await matrix("help", "contact-nomail", "Contact support: topic Key, a message, no mail program");
    await back();
  });
  await step("contact-sent", async () => {
    handler("mail-program", true);
    try {
      await press("the contact block", "__k.one('.k-help-contact')");
      await shown("contact", "document.querySelector('.k-topics')");
      await press("a topic", "__k.one('.k-topic', 0)");
      await w.type("message", "return document.querySelector('textarea');", "The tunnel drops every evening.");
      await primary();
      await shown("the hand-over done", "document.querySelector('.k-button--primary:disabled')", 8000);
      await matrix("help", "contact-sent", "Contact support: the message handed to the mail program (Done)");
    } finally {
      handler("mail-program", false);
      await back();
    }
  });
  await step("article-no", async () => {
    await row("activity");
    await shown("the article", "document.querySelector('.k-help-feedback')");
    await secondary(1);
    await shown("contact", "document.querySelector('.k-topics')");
    await back();
  });
}

async function account() {
  await tab(3);
  await shown("the account", "document.querySelector('.k-ticket')");
  await sleep(800);
  await matrix("account", "account", "Account (the full key, after freeing one of its devices)");
  await row("key");
  await shown("the key box", "document.querySelector('.k-keybox')");
  await matrix("account", "key", "My key, masked");
  await press("Show", "__k.one('.k-keybox-link', 0)");
  await matrix("account", "key-revealed", "My key, revealed");
  await press("Show", "__k.one('.k-keybox-link', 0)");
  await step("key-copied", () =>
    matrixEach("account", "key-copied", "My key, just copied", () => press("Copy", "__k.one('.k-keybox-link', 1)")),
  );
  await back();
  await row("phone");
  await shown("devices", "document.querySelector('.k-devices-head')");
  await sleep(800);
  await matrix("account", "devices", "Devices (the full key: this computer and two more)");
  await step("devices-remove-failed", async () => {
    await fail({ path: "/device", method: "DELETE", status: 500, body: { error: "server" }, times: 1 });
    await press("Remove", "__k.one('.k-remove')");
    await shown("the failure notice", "document.querySelector('[data-tone]')", 8000);
    await matrix("account", "devices-remove-failed", "Devices, a removal the service refused");
  });
  await back();

  await row("settings");
  await shown("settings", "document.querySelector('[role=switch]')");
  await matrix("settings", "settings", "Settings");
  await matrixEach("settings", "settings-end", "Settings, scrolled to the end", scrollToEnd);
  await step("remove-key", async () => {
    // Back in the phone layout the offset kept from the last layout may leave the row out of view.
    await scrollToEnd();
    await row("close");
    await shown("the confirmation", "document.querySelector('[role=alertdialog]')", 5000);
    await matrix("settings", "remove-key", "Remove the key: the confirmation");
    await press("Cancel", "document.querySelector('[data-dialog-cancel] button')");
    await shown("no dialog", "!document.querySelector('[role=alertdialog]')", 5000);
  });
  await row("grid");
  await shown("apps", "!document.querySelector('[role=switch]')");
  await matrix("settings", "apps", "Apps outside the tunnel");
  await back();
  await row("globe");
  await shown("languages", "document.querySelectorAll('[role=radio]').length === 4");
  await matrix("settings", "language", "Language and about");
  await row("doc", 2);
  await shown("licences", "!document.querySelector('[role=radio]')");
  await matrix("settings", "licences", "Licences");
  await back();
  await back();
  await back();

  await row("refresh");
  await shown("updates", "document.querySelector('[role=switch]')");
  await sleep(500);
  await matrix("settings", "updates", "Updates (after the start's check)");
  const check = async (screen, title, rule, until) => {
    await step(screen, async () => {
      await fail({ path: "/releases", times: 1, ...rule });
      await press("the update button", "__k.one('.k-button')");
      await shown(screen, until, 10000);
      await matrix("settings", screen, title);
    });
    await admin("reset");
  };
  await check("updates-checking", "Updates, checking", { delayMs: 6000 }, "document.querySelector('.k-button[aria-busy=true], .k-button:disabled')");
  await shown("the check's end", "!document.querySelector('.k-button:disabled')", 15000);
  await check("updates-current", "Updates, up to date after a check", { delayMs: 1 }, "document.querySelector('h2, [role=heading]')");
  await check("updates-unreachable", "Updates, the server unreachable", { hangup: true, times: 6 }, "document.querySelector('.k-update-caption')");
  await check("updates-ready", "Updates, a newer version offered", {
    status: 200,
    body: { releases: [{ versionCode: 2, version: "0.2.0", url: `${apiBase.replace("//api.", "//dl.")}/downloads/kestrun-0.2.0.deb` }] },
  }, "document.querySelector('.k-button--primary')");
  // The offer stays: the installer goes to the URL opener, once with a browser and once without.
  const caption = "(document.querySelector('.k-update-caption') || {}).textContent";
  await step("updates-browser", async () => {
    await press("Install", "__k.one('.k-button--primary')");
    await shown("the browser note", caption, 8000);
    await matrix("settings", "updates-browser", "Updates, the installer handed to the browser");
  });
  await step("updates-download-failed", async () => {
    handler("browser", false);
    try {
      const before = await w.sync(`return ${caption} || '';`);
      await press("Install", "__k.one('.k-button--primary')");
      await shown("the failure", `${caption} && ${caption} !== ${JSON.stringify(before)}`, 8000);
      await matrix("settings", "updates-download-failed", "Updates, no browser to open the installer (download failed)");
    } finally {
      handler("browser", true);
    }
  });
  await back();
}

/**
 * The service's answers for the demo key on this device, changed as for a key the demo set lacks:
 * every session and usage read answers so until the next reset.
 */
async function answersAs(change) {
  const device = (await w.invoke("secret_get", { name: "deviceId" })).ok;
  const headers = { "x-kestrun-key": KEYS.valid, "x-device": device };
  const res = await fetch(`${apiBase}/session`, { headers });
  if (!res.ok) throw new Error(`session for the demo key: ${res.status}`);
  const body = { ...(await res.json()), ...change };
  for (const path of ["/session", "/usage"]) await fail({ path, status: 200, body, times: 100 });
}

async function otherKeys() {
  // Keys in other states, as a later start with that key stored finds them.
  await step("ends-tomorrow", async () => {
    await admin("reset");
    await storedKey(KEYS.valid);
    await answersAs({ expiresAt: new Date(Date.now() + 12 * 3600 * 1000).toISOString() });
    await reload();
    await shown("the banner", "document.querySelector('.k-notices [data-tone]')", 15000);
    await matrix("home", "ends-tomorrow", "Home with the key-ends-soon banner (ends tomorrow)");
    await tab(3);
    await shown("the ticket", "document.querySelector('.k-ticket')");
    await sleep(800);
    await matrix("account", "account-tomorrow", "Account, key ending tomorrow (1 day)");
  });
  await admin("reset");
  await step("devices-free-slot", async () => {
    await admin("reset");
    await storedKey(KEYS.valid);
    await tab(3);
    await row("phone");
    await shown("devices", "document.querySelector('.k-devices-head')");
    await sleep(1200);
    await matrix("account", "devices-free-slot", "Devices of the demo key with room left (a free slot)");
  });
  await step("home-ends-soon", async () => {
    await admin("reset");
    await storedKey(KEYS.expiringSoon);
    await shown("the banner", "document.querySelector('.k-notices [data-tone]')", 15000);
    await matrix("home", "ends-soon", "Home with the key-ends-soon banner (2 days left)");
    await tab(3);
    await shown("the ticket", "document.querySelector('.k-ticket')");
    await sleep(800);
    await matrix("account", "account-soon", "Account, key ending in 2 days");
  });
  await step("account-unlimited", async () => {
    await storedKey(KEYS.unlimited);
    await tab(3);
    await shown("the ticket", "document.querySelector('.k-ticket')");
    await sleep(1500);
    await matrix("account", "account-unlimited", "Account, unlimited key with no end date (∞)");
    await row("key");
    await shown("the key box", "document.querySelector('.k-keybox')");
    await matrix("account", "key-unlimited", "My key, unlimited");
    await back();
  });
  await step("key-blocked", async () => {
    await storedKey(KEYS.blocked);
    await sleep(1500);
    await matrix("home", "blocked", "Home with a blocked key");
    await tab(3);
    await shown("the ticket", "document.querySelector('.k-ticket')");
    await row("key");
    await shown("the key box", "document.querySelector('.k-keybox')");
    await sleep(800);
    await matrix("account", "key-blocked", "My key, blocked");
  });
  await step("expired", async () => {
    await storedKey(KEYS.expired);
    await shown("the expired home", "document.querySelector('.k-main .k-arch-area svg[data-state=muted]')", 15000);
    await matrix("home", "expired", "Key expired");
    await secondary();
    await shown("its message", "document.querySelector('.k-main [data-tone]')", 15000);
    await matrix("home", "expired-checked", "Key expired, after “I already renewed”");
    await tab(3);
    await shown("the ticket", "document.querySelector('.k-ticket')");
    await sleep(800);
    await matrix("account", "account-expired", "Account, expired key");
  });
}

async function conditions() {
  await step("measuring", async () => {
    await admin("reset");
    await storedKey(KEYS.valid);
    await sleep(2500); // the start's session answer, so the key card shows its figures
    await control("silent-on");
    try {
      // Places measures as it opens; silent places hold the measurement for its whole time-out.
      await matrixEach("places", "measuring", "Places while measuring (the places do not answer yet)", async () => {
        await tab(0);
        await tab(1);
        await shown("measuring", "document.querySelector('[data-place]') && /…|\\.\\.\\./.test(document.body.innerText)", 3000);
      });
    } finally {
      await control("silent-off");
    }
  });
  await step("maintenance", async () => {
    await admin("reset");
    await admin("extras", { maintenance: ["fr-1"], maintenanceNote: null });
    await storedKey(KEYS.valid, { exitId: "fr-1", fastest: false });
    await shown("the banner", "document.querySelector('.k-notices [data-tone]')", 15000);
    await matrix("home", "maintenance", "Home with the maintenance banner");
    await tab(1);
    await shown("doors", "document.querySelector('[data-place]')");
    await sleep(1500);
    await matrix("places", "maintenance", "Places with France under maintenance");
  });
  await step("offline", async () => {
    await admin("reset");
    await admin("extras", { announcement: { on: true, text: "Service window on Sunday 02:00–03:00 UTC." } });
    await control("offline-on");
    await storedKey(KEYS.valid);
    await shown("offline", "document.querySelector('.k-waiting')", 20000);
    await shown("the announcement", "document.querySelector('.k-notices [data-tone]')", 15000);
    await matrix("home", "offline-announcement", "No internet, with the service's announcement");
    await admin("extras", { announcement: { on: false, text: "" } });
    await tab(1);
    await shown("doors", "document.querySelector('[data-place]')");
    await sleep(3000);
    await matrix("places", "no-answer", "Places, no place answers");
    await tab(2);
    await row("refresh");
    await shown("diagnostics", "document.querySelector('.k-diag-badge')");
    await sleep(3000);
    await matrix("help", "diagnostics-offline", "Diagnostics while offline");
    await control("offline-off");
  });
  await step("failed", async () => {
    await admin("reset");
    await control("engine-broken-on");
    try {
      await storedKey(KEYS.valid, { protocol: "wireguard", autoReconnect: false });
      await press("the arch", "__k.one('.k-main .k-arch-area [role=button], .k-main .k-arch-area button')");
      await shown("failed", `${archState} === 'error'`, 90000);
      await matrix("home", "failed", "Cannot connect");
    } finally {
      await control("engine-broken-off");
    }
  });
}

async function closeWindow() {
  if (!w) return;
  await w.invoke("tunnel_disconnect").catch(() => {});
  await w.close();
  w = undefined;
}

try {
  for (const l of langs) {
    lang = l;
    log(`${lang}: start`);
    try {
      w = await openWindow(shell, [], { log: join(out, `shell-${lang}.log`) });
      await helpers();
      await admin("reset");
      await control("helper-uninstall");
      await w.resize(phone.width, phone.height);
      await step("onboarding", onboarding);
      await step("connected", connectedHome);
      await step("help", help);
      await step("account", account);
      await step("other keys", otherKeys);
      await step("conditions", conditions);
      log(`${lang}: done, ${book.count} shots so far`);
    } catch (e) {
      log(`${lang}: walk failed: ${e && e.stack ? e.stack : e}`);
      missed.push(`${lang}: the walk stopped: ${e.message}`);
      process.exitCode = 1;
    } finally {
      await closeWindow();
    }
  }
} finally {
  writeFileSync(join(out, ".missed.json"), JSON.stringify(missed, null, 1));
  writeFileSync(join(out, ".count"), String(book.count));
  log(`${book.count} shots; ${missed.length} states not reached`);
}
