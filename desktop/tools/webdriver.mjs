// Starts kestrun-desktop under WebKitWebDriver (with --automation) and waits until the page has its
// bridge. Shared by the `make run` walk and the bridge benchmark.
import { spawn } from "node:child_process";
import { closeSync, openSync } from "node:fs";
import { createServer } from "node:net";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
}

/**
 * Resolves to { wd, sessionId, readyMs, close }; readyMs runs from the session request to the bridge.
 * `extraArgs` go to the shell after --automation; with `log`, what the driver and the shell it
 * starts print is appended to that file (a lost session leaves its cause there).
 */
export async function openShell(shell, extraArgs = [], { log } = {}) {
  const port = await freePort();
  const out = log ? openSync(log, "a") : "ignore";
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", out, out] });
  if (typeof out === "number") closeSync(out);
  const base = `http://127.0.0.1:${port}`;
  const wd = async (method, path, body) => {
    const res = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return (await res.json()).value;
  };
  let sessionId;
  try {
    for (let i = 0; i < 100; i++) {
      try {
        await fetch(base + "/status");
        break;
      } catch {
        await sleep(100);
      }
    }
    const t0 = Date.now();
    ({ sessionId } = await wd("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: shell, args: ["--automation", ...extraArgs] } } },
    }));
    for (let i = 0; i < 100; i++) {
      const probe = { script: "return typeof window.kestrunShell;", args: [] };
      if ((await wd("POST", `/session/${sessionId}/execute/sync`, probe)) === "object") break;
      await sleep(100);
    }
    const readyMs = Date.now() - t0;
    const close = async () => {
      await wd("DELETE", `/session/${sessionId}`).catch(() => {});
      driver.kill();
    };
    return { wd, sessionId, readyMs, close };
  } catch (e) {
    if (sessionId) await wd("DELETE", `/session/${sessionId}`).catch(() => {});
    driver.kill();
    throw e;
  }
}
