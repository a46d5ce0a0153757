// Headless walk of the running shell for `make run`: a new user's first run by presses, from the
// splash to a working tunnel, then a place switch and a disconnect. Drives kestrun-desktop through
// WebKitWebDriver, takes screenshots and writes what happened to a log. Runs inside the sandbox.
//   node run_walk.mjs <shell binary> <out dir> <api base> <public-address URL>
import { execFileSync } from "node:child_process";
import { appendFileSync } from "node:fs";
import { join } from "node:path";
import { openWindow, PAGE_HELPERS, sleep } from "./screens_lib.mjs";
import { FACTS } from "./test_facts.mjs";

const [shell, out, , publicIpUrl] = process.argv.slice(2);
// The world's plain web host (tests/e2e/sandbox): downloads through the tunnel come from it.
const WEB_HOST = "http://203.0.113.80";
const KEY = FACTS.demoKeys.valid;
const logFile = join(out, "run.log");
const log = (line) => {
  appendFileSync(logFile, `${new Date().toISOString()} ${line}\n`);
  console.log(`run: ${line}`);
};

let w;
try {
  // A desktop session's keyring is unlocked at login; a locked one holds every secret read
  // behind a prompt that nobody answers here.
  execFileSync("sh", ["-c", "printf run | gnome-keyring-daemon --unlock --components=secrets"], {
    stdio: ["pipe", "ignore", "ignore"],
  });
  w = await openWindow(shell);
  const shot = async (name) => {
    execFileSync("import", ["-window", "root", join(out, name)]);
    log(`screenshot ${name}`);
  };
  const shown = (what, expr, ms = 20000) => w.waitFor(what, `return !!(${expr});`, ms);
  const press = async (what, expr, ms) => {
    await w.press(what, `return (${expr});`, ms);
    log(`pressed ${what}`);
  };
  const primary = (what) => press(what, "__k.one('.k-button--primary')");
  const archState = "(document.querySelector('.k-main .k-arch-area svg[data-state]') || {}).dataset?.state";
  const arch = "__k.one('.k-main .k-arch-area [role=button], .k-main .k-arch-area button')";
  const tab = (name, i) => press(`the ${name} tab`, `__k.one('[role=tab]', ${i})`);
  const publicAddress = () =>
    w.async(`const done = arguments[arguments.length - 1];
      fetch(${JSON.stringify(publicIpUrl)}).then(r => r.text()).then(t => done((t.match(/^ip=.*$/m) || ["no ip"])[0]), e => done(String(e)));`);

  log(`window open with the page and its bridge after ${w.readyMs} ms`);
  await w.sync(PAGE_HELPERS);
  log(`tunnel_state -> ${JSON.stringify(await w.invoke("tunnel_state"))}`);
  log(`device_name -> ${JSON.stringify(await w.invoke("device_name"))}`);
  log(`a key stored before the first run: ${(await w.invoke("secret_get", { name: "accessKey" })).ok ? "yes" : "no"}`);
  log(`page's public address before connecting: ${await publicAddress()}`);
  await shot("01-splash.png");

  // A new user: the welcome pages, the key typed as a user might (lower case, no dashes).
  for (const n of [1, 2, 3]) {
    await shown(`welcome page ${n}`, `document.querySelector('[data-page="${n}"]')`, 15000);
    if (n === 1) await shot("02-welcome.png");
    await primary(`Next on welcome page ${n}`);
  }
  const field = "return document.querySelector('input');";
  await w.type("the key field", field, KEY.replaceAll("-", "").toLowerCase());
  log(`typed the key; the field shows ${JSON.stringify(await w.sync("return document.querySelector('input').value.replace(/[A-Z0-9]/g, 'x');"))}`);
  await shot("03-key.png");
  await primary("Activate");

  // The key may have every device slot taken: the user frees one and goes on.
  const next = await w.waitFor(
    "the helper step",
    "return document.querySelector('.k-permission-arch') ? 'permission' : document.querySelector('.k-limit-row') ? 'limit' : document.querySelector('.k-refused-row') ? 'refused' : null;",
    30000,
  );
  if (next === "refused") throw new Error(`the key was refused: ${await w.sync("return document.body.innerText;")}`);
  if (next === "limit") {
    await press("the first device", "__k.one('[role=radio]')", 15000);
    await primary("Remove selected and continue");
  }
  // The helper is installed through the sandbox's pkexec, as the password prompt would.
  await shown("the helper step", "document.querySelector('.k-permission-arch')", 20000);
  await shot("04-permission.png");
  await primary("Continue (install the helper)");
  await shown("first destination", "document.querySelector('[data-place]') && !document.querySelector('.k-main')", 60000);
  await shot("05-first-destination.png");
  await primary("Connect");
  await shown("Home", "document.querySelector('.k-main')", 20000);
  log(`Home shown, arch ${await w.sync(`return ${archState};`)}`);
  await sleep(800); // the main area fades in
  await shot("06-home.png");

  // The first tunnel ends on the first-connection page; Done brings Home back.
  const until = Date.now() + 90000;
  for (let s = ""; s !== "on"; ) {
    if (Date.now() > until) throw new Error(`no tunnel: arch ${s}`);
    if (await w.sync("return !!document.querySelector('.k-first');")) {
      await sleep(2000); // its entrance plays first
      await shot("07-first-connection.png");
      await press("Done", "__k.one('.k-first .k-button')");
    } else if (s === "off" || s === "error") {
      await press("the arch", arch);
    }
    await sleep(500);
    s = await w.sync(`return ${archState} || '';`);
  }
  log("arch on");
  await sleep(2500);
  log(`page's public address through the tunnel: ${await publicAddress()}`);
  for (const size of [5_000_000, 20_000_000]) {
    try {
      const got = execFileSync("curl", ["-sS", "--max-time", "60", "-o", "/dev/null", "-w", "%{size_download} bytes at %{speed_download} B/s", `${WEB_HOST}/bytes/${size}`], { encoding: "utf8" });
      log(`download from the world's web host: ${got}`);
    } catch (e) {
      log(`download from the world's web host failed: ${e.message}`);
    }
    await sleep(1500);
    log(`tunnel_stats -> ${JSON.stringify(await w.invoke("tunnel_stats"))}`);
  }
  log(`figures: ${JSON.stringify(await w.sync("return [...document.querySelectorAll('.k-stat')].map(e => e.getAttribute('aria-label'));"))}`);
  await shot("08-connected.png");

  await tab("Places", 1);
  await shown("doors", "document.querySelector('[data-place=\"my-1\"]')");
  await shot("09-places.png");
  await press("Malaysia", "document.querySelector('[data-place=\"my-1\"]')");
  await shown(
    "Home on Malaysia",
    `${archState} === 'on' && document.querySelector('.k-dest-line')?.getAttribute('aria-label').includes('Malaysia')`,
    90000,
  );
  await sleep(1500);
  log(`tunnel_state -> ${JSON.stringify(await w.invoke("tunnel_state"))}`);
  log(`page's public address through the tunnel: ${await publicAddress()}`);
  await shot("10-malaysia.png");
  await press("the arch again", arch);
  await shown("off", `${archState} === 'off'`, 30000);
  await shot("11-disconnected.png");
  log(`page's public address after disconnecting: ${await publicAddress()}`);
  log(`stored key now: ${(await w.invoke("secret_get", { name: "accessKey" })).ok === KEY ? "the typed key" : "missing"}`);
} catch (e) {
  log(`walk failed: ${e && e.stack ? e.stack : e}`);
  process.exitCode = 1;
} finally {
  await w?.close();
}
