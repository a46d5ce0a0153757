// Headless walk of the running shell for `make run`: drives kestrun-desktop through
// WebKitWebDriver, takes screenshots and writes what happened to a log. Runs inside the sandbox.
//   node run_walk.mjs <shell binary> <out dir> <api base> <public-address URL>
import { execFileSync } from "node:child_process";
import { appendFileSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { openShell, sleep } from "./webdriver.mjs";

const [shell, out, apiBase, publicIpUrl] = process.argv.slice(2);
// The world's plain web host (tests/e2e/sandbox): downloads through the tunnel come from it.
const WEB_HOST = "http://203.0.113.80";
const logFile = join(out, "run.log");
const log = (line) => {
  appendFileSync(logFile, `${new Date().toISOString()} ${line}\n`);
  console.log(`run: ${line}`);
};

let shellRun;
try {
  shellRun = await openShell(shell);
  const { wd, sessionId: session } = shellRun;
  const exec = (script) => wd("POST", `/session/${session}/execute/async`, { script, args: [] });
  const invoke = (command, args = {}) =>
    exec(`const done = arguments[arguments.length - 1];
      window.kestrunShell.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})
        .then(v => done({ ok: v === undefined ? null : v }), e => done({ error: String(e && e.message || e) }));`);
  const shot = async (name) => {
    execFileSync("import", ["-window", "root", join(out, name)]);
    log(`screenshot ${name}`);
  };
  log(`window open with the page and its bridge after ${shellRun.readyMs} ms`);
  await wd("POST", `/session/${session}/execute/sync`, {
    script: "window.__states = []; window.kestrunShell.listen('tunnel-state', s => window.__states.push(s));",
    args: [],
  });
  await shot("01-start.png");
  log(`tunnel_state -> ${JSON.stringify(await invoke("tunnel_state"))}`);
  log(`device_name -> ${JSON.stringify(await invoke("device_name"))}`);

  const session0 = await exec(`const done = arguments[arguments.length - 1];
    fetch(${JSON.stringify(apiBase + "/session")}, { headers: { "X-Kestrun-Key": "KST-DEMO-VALD-0001", "X-Device": crypto.randomUUID().replaceAll("-", "") } })
      .then(r => r.json().then(b => done({ status: r.status, members: Object.keys(b), link: b.protocols && b.protocols["hysteria2@fr"] })), e => done({ error: String(e) }));`);
  // Only the answer's member names are logged: it carries the device's tunnel private key.
  log(`page GET ${apiBase}/session with the demo key -> ${JSON.stringify({ ...session0, link: undefined })}`);
  const publicAddress = () =>
    exec(`const done = arguments[arguments.length - 1];
      fetch(${JSON.stringify(publicIpUrl)}).then(r => r.text()).then(t => done((t.match(/^ip=.*$/m) || ["no ip"])[0]), e => done(String(e)));`);
  log(`page's public address before connecting: ${await publicAddress()}`);

  // The user's path through the page: a stored demo key opens Home; the arch connects, Places
  // moves the tunnel, the arch disconnects. Every step waits on what the page shows.
  const sync = (script) => wd("POST", `/session/${session}/execute/sync`, { script, args: [] });
  const waitFor = async (what, script, ms = 30000) => {
    const until = Date.now() + ms;
    for (;;) {
      const v = await sync(script);
      if (v) return v;
      if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
      await sleep(200);
    }
  };
  const archState = "const a = document.querySelector('.k-arch-area svg[data-state]'); return a && a.dataset.state;";
  const click = (selector) =>
    sync(`const e = document.querySelector(${JSON.stringify(selector)}); if (e) e.click(); return !!e;`);
  log(`secret_set accessKey -> ${JSON.stringify(await invoke("secret_set", { name: "accessKey", value: "KST-DEMO-VALD-0001" }))}`);
  // Hysteria2: the engine built here may lack WireGuard (build/engine/FEATURES), and a walk must carry traffic.
  await sync(`localStorage.setItem("kestrun.prefs.v1", JSON.stringify({ onboarded: true, lang: "en", protocol: "hysteria2" })); setTimeout(() => location.reload(), 0); return true;`);
  await sleep(500);
  await waitFor("Home", "return !!document.querySelector('.k-main .k-arch-area svg[data-state]');");
  log(`Home shown, arch ${await sync(archState)}`);
  await shot("02-home.png");
  await waitFor("the arch", `const b = document.querySelector('.k-arch-area [role=button], .k-arch-area button'); if (b) b.click(); return !!b;`);
  log("pressed the arch");
  const first = await waitFor("on", `${archState.replace("return a && a.dataset.state;", "")} const s = a && a.dataset.state; return (s === 'on' || s === 'error' || document.querySelector('.k-first')) ? (s || 'first') : null;`, 90000);
  log(`arch ${first}`);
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
    log(`tunnel_stats -> ${JSON.stringify(await invoke("tunnel_stats"))}`);
  }
  await shot("03-connected.png");
  // The first tunnel ever ends on the first-connection page; Done brings Home back.
  await click(".k-first .k-button");
  log(`figures: ${JSON.stringify(await sync("return [...document.querySelectorAll('.k-stat')].map(e => e.getAttribute('aria-label'));"))}`);
  await waitFor("Places tab", `const t = [...document.querySelectorAll('[role=tab]')][1]; if (t) t.click(); return !!t;`);
  await waitFor("doors", "return !!document.querySelector('[data-place=\"my-1\"]');");
  await shot("04-places.png");
  await click('[data-place="my-1"]');
  log("chose Malaysia");
  await waitFor("Home on Malaysia", `${archState.replace("return a && a.dataset.state;", "")} return a && a.dataset.state === 'on' && document.querySelector('.k-dest-line')?.getAttribute('aria-label').includes('Malaysia');`, 90000);
  await sleep(1500);
  log(`tunnel_state -> ${JSON.stringify(await invoke("tunnel_state"))}`);
  await shot("05-malaysia.png");
  await click(".k-arch-area [role=button], .k-arch-area button");
  log("pressed the arch again");
  await waitFor("off", `${archState.replace("return a && a.dataset.state;", "")} return a && a.dataset.state === 'off';`, 30000);
  await shot("06-disconnected.png");
  const states = await sync("return window.__states;");
  log(`tunnel-state events seen by the page: ${JSON.stringify(states)}`);
} catch (e) {
  log(`walk failed: ${e && e.stack ? e.stack : e}`);
  process.exitCode = 1;
} finally {
  await shellRun?.close();
}
