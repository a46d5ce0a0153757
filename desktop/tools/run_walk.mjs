// Headless walk of the running shell for `make run`: drives kestrun-desktop through
// WebKitWebDriver, takes screenshots and writes what happened to a log. Runs inside the sandbox.
//   node run_walk.mjs <shell binary> <out dir> <api base>
import { execFileSync, spawn } from "node:child_process";
import { appendFileSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

const [shell, out, apiBase] = process.argv.slice(2);
const logFile = join(out, "run.log");
const log = (line) => {
  appendFileSync(logFile, `${new Date().toISOString()} ${line}\n`);
  console.log(`run: ${line}`);
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const port = await new Promise((resolve) => {
  const s = createServer().listen(0, "127.0.0.1", () => {
    const p = s.address().port;
    s.close(() => resolve(p));
  });
});
const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
const base = `http://127.0.0.1:${port}`;
async function wd(method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (await res.json()).value;
}
for (let i = 0; i < 100; i++) {
  try {
    await fetch(base + "/status");
    break;
  } catch {
    await sleep(100);
  }
}

let session;
try {
  const t0 = Date.now();
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: shell, args: ["--automation"] } } },
  });
  session = created.sessionId;
  const exec = (script) => wd("POST", `/session/${session}/execute/async`, { script, args: [] });
  const invoke = (command, args = {}) =>
    exec(`const done = arguments[arguments.length - 1];
      window.kestrunShell.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})
        .then(v => done({ ok: v === undefined ? null : v }), e => done({ error: String(e && e.message || e) }));`);
  const shot = async (name) => {
    execFileSync("import", ["-window", "root", join(out, name)]);
    log(`screenshot ${name}`);
  };
  for (let i = 0; i < 100; i++) {
    if ((await wd("POST", `/session/${session}/execute/sync`, { script: "return typeof window.kestrunShell;", args: [] })) === "object") break;
    await sleep(100);
  }
  log(`window open with the page and its bridge after ${Date.now() - t0} ms`);
  await wd("POST", `/session/${session}/execute/sync`, {
    script: "window.__states = []; window.kestrunShell.listen('tunnel-state', s => window.__states.push(s));",
    args: [],
  });
  await shot("01-start.png");
  log(`tunnel_state -> ${JSON.stringify(await invoke("tunnel_state"))}`);
  log(`device_name -> ${JSON.stringify(await invoke("device_name"))}`);

  const session0 = await exec(`const done = arguments[arguments.length - 1];
    fetch(${JSON.stringify(apiBase + "/session")}, { headers: { "X-Kestrun-Key": "KST-DEMO-VALD-0001", "X-Device": crypto.randomUUID().replaceAll("-", "") } })
      .then(r => r.json().then(b => done({ status: r.status, members: Object.keys(b) })), e => done({ error: String(e) }));`);
  // Only the answer's member names are logged: it carries the device's tunnel private key.
  log(`page GET ${apiBase}/session with the demo key -> ${JSON.stringify(session0)}`);

  log(`tunnel_prepare (first use installs the helper through pkexec) -> ${JSON.stringify(await invoke("tunnel_prepare"))}`);
  try {
    log(`pkexec log: ${readFileSync("/run/kestrun-sandbox/pkexec.log", "utf8").trim()}`);
  } catch {
    log("pkexec log: none");
  }
  const tunnel = {
    engine: { engine: "hysteria2", server: "10.77.2.1", port: 8443, password: "demo", sni: "fr.kestrun.test" },
    allow_lan: false,
    kill_switch: false,
  };
  log(`tunnel_connect (hysteria2 to the fr place) -> ${JSON.stringify(await invoke("tunnel_connect", { tunnel }))}`);
  await sleep(2500);
  log(`tunnel_stats -> ${JSON.stringify(await invoke("tunnel_stats"))}`);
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
  if (session) await wd("DELETE", `/session/${session}`).catch(() => {});
  driver.kill();
}
