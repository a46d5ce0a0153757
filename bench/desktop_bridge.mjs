// Bridge round trip: drives kestrun-desktop through WebKitWebDriver and times invoke() in the page.
//   node desktop_bridge.mjs <shell binary>
import { spawn } from "node:child_process";
import { createServer } from "node:net";

const shell = process.argv[2];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const port = await new Promise((resolve) => {
  const s = createServer().listen(0, "127.0.0.1", () => {
    const p = s.address().port;
    s.close(() => resolve(p));
  });
});
const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
const base = `http://127.0.0.1:${port}`;
const wd = async (method, path, body) =>
  (await (await fetch(base + path, { method, headers: { "content-type": "application/json" }, body: body && JSON.stringify(body) })).json()).value;
for (let i = 0; i < 100; i++) {
  try { await fetch(base + "/status"); break; } catch { await sleep(100); }
}
const { sessionId } = await wd("POST", "/session", {
  capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: shell, args: ["--automation"] } } },
});
for (let i = 0; i < 100; i++) {
  if ((await wd("POST", `/session/${sessionId}/execute/sync`, { script: "return typeof window.kestrunShell;", args: [] })) === "object") break;
  await sleep(100);
}
const measure = (command, args, n, parallel) =>
  wd("POST", `/session/${sessionId}/execute/async`, {
    args: [],
    script: `const done = arguments[arguments.length - 1];
      (async () => {
        const call = () => window.kestrunShell.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)});
        for (let i = 0; i < 20; i++) await call();
        const t0 = performance.now();
        if (${parallel}) await Promise.all(Array.from({ length: ${n} }, call));
        else for (let i = 0; i < ${n}; i++) await call();
        done(performance.now() - t0);
      })().catch(e => done(String(e)));`,
  });
const seq = 500;
const immediate = await measure("set_tray_labels", { open: "a", disconnect: "b", quit: "c" }, seq, false);
const pooled = await measure("device_name", {}, seq, false);
const burst = await measure("device_name", {}, 500, true);
console.log(`bridge round trip, immediate command (set_tray_labels): ${(immediate / seq).toFixed(3)} ms per call (${seq} sequential)`);
console.log(`bridge round trip, pooled command (device_name): ${(pooled / seq).toFixed(3)} ms per call (${seq} sequential)`);
console.log(`bridge, 500 parallel device_name calls: ${burst.toFixed(1)} ms in all`);
await wd("DELETE", `/session/${sessionId}`).catch(() => {});
driver.kill();
