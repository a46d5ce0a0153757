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

  log(`tunnel_prepare (first use installs the helper through pkexec) -> ${JSON.stringify(await invoke("tunnel_prepare"))}`);
  try {
    log(`pkexec log: ${readFileSync("/run/kestrun-sandbox/pkexec.log", "utf8").trim()}`);
  } catch {
    log("pkexec log: none");
  }
  // The fr place's Hysteria2 link from the session, as the page would turn it into a request.
  const m = /^hysteria2:\/\/([^@]+)@([0-9.]+):(\d+)\/\?sni=([^&#]+)/.exec(session0.link ?? "");
  const tunnel = {
    engine: m
      ? { engine: "hysteria2", server: m[2], port: Number(m[3]), password: decodeURIComponent(m[1]), sni: m[4] }
      : { engine: "hysteria2", server: "198.51.100.1", port: 8443, password: "demo", sni: "fr.kestrun.test" },
    allow_lan: true,
    kill_switch: false,
  };
  log(`tunnel_connect (hysteria2 to the fr place, ${tunnel.engine.server}) -> ${JSON.stringify(await invoke("tunnel_connect", { tunnel }))}`);
  await sleep(2500);
  log(`tunnel_stats -> ${JSON.stringify(await invoke("tunnel_stats"))}`);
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
  await shot("02-connected.png");
  log(`tunnel_disconnect -> ${JSON.stringify(await invoke("tunnel_disconnect"))}`);
  await sleep(2500);
  const states = await wd("POST", `/session/${session}/execute/sync`, { script: "return window.__states;", args: [] });
  log(`tunnel-state events seen by the page: ${JSON.stringify(states)}`);
  await shot("03-disconnected.png");
} catch (e) {
  log(`walk failed: ${e && e.stack ? e.stack : e}`);
  process.exitCode = 1;
} finally {
  await shellRun?.close();
}
