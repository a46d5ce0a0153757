import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { parseListen } from "./args.ts";
import { REPO_ROOT } from "./profile.ts";

const MAIN = join(REPO_ROOT, "tools/dev-service/src/main.ts");
const dirs: string[] = [];
const children: ChildProcess[] = [];

afterEach(() => {
  for (const c of children.splice(0)) if (c.exitCode === null) c.kill("SIGKILL");
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

function tempDir(): string {
  const d = mkdtempSync(join(tmpdir(), "kestrun-cli-test-"));
  dirs.push(d);
  return d;
}

interface Ended {
  code: number | null;
  signal: string | null;
  stdout: string;
  stderr: string;
}

function start(args: string[]): {
  child: ChildProcess;
  ended: Promise<Ended>;
  ready: Promise<string>;
} {
  const child = spawn(process.execPath, ["--import", "tsx", MAIN, ...args], {
    cwd: REPO_ROOT,
    stdio: ["pipe", "pipe", "pipe"],
  });
  children.push(child);
  let stdout = "";
  let stderr = "";
  let onReady: (line: string) => void = () => {};
  const ready = new Promise<string>((resolve) => (onReady = resolve));
  child.stdout?.on("data", (c: Buffer) => {
    stdout += c.toString();
    const m = /^dev-service: ready (.+)$/m.exec(stdout);
    if (m) onReady(m[1] as string);
  });
  child.stderr?.on("data", (c: Buffer) => (stderr += c.toString()));
  const ended = new Promise<Ended>((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal, stdout, stderr })),
  );
  return { child, ended, ready };
}

describe("command line", () => {
  it.each([
    [[]],
    [["--api"]],
    [["--api", "localhost"]],
    [["--api", "127.0.0.1:70000"]],
    [["--latency", "127.0.0.1:1,nonsense"]],
    [["--api", "127.0.0.1:0", "--bogus"]],
  ])("%j is a usage error (status 2)", async (args) => {
    const { ended } = start(args);
    const r = await ended;
    expect(r.code).toBe(2);
    expect(r.stderr).toContain("usage: dev-service");
  });

  it.each([
    ["127.0.0.1:0", { host: "127.0.0.1", port: 0 }],
    ["10.77.1.10:443", { host: "10.77.1.10", port: 443 }],
    ["[::1]:8443", { host: "::1", port: 8443 }],
    ["api.kestrun.test:443", { host: "api.kestrun.test", port: 443 }],
  ])("HOST:PORT %s", (text, want) => {
    expect(parseListen(text)).toEqual(want);
  });

  it("a port already taken fails with status 1 and a message", async () => {
    const blocker = createServer();
    await new Promise<void>((r) => blocker.listen(0, "127.0.0.1", () => r()));
    const port = (blocker.address() as AddressInfo).port;
    try {
      const { ended } = start(["--probe", `127.0.0.1:${port}`, "--state-dir", tempDir()]);
      const r = await ended;
      expect(r.code).toBe(1);
      expect(r.stderr).toContain("EADDRINUSE");
    } finally {
      blocker.close();
    }
  });
});

describe("running", () => {
  it("makes its certificates in an empty TLS directory and reports what it bound", async () => {
    const tls = join(tempDir(), "tls");
    const state = tempDir();
    const { child, ended, ready } = start([
      "--api",
      "127.0.0.1:0",
      "--latency",
      "127.0.0.1:0,127.0.0.1:0",
      "--tls-dir",
      tls,
      "--state-dir",
      state,
    ]);
    const file = await ready;
    expect(file).toBe(join(state, "ready.json"));
    const info = JSON.parse(readFileSync(file, "utf8")) as {
      pid: number;
      api: { port: number; url: string };
      latency: { port: number }[];
      trace?: unknown;
      ca_file: string;
    };
    expect(info.pid).toBe(child.pid);
    expect(info.api.port).toBeGreaterThan(0);
    expect(info.api.url).toBe(`https://127.0.0.1:${info.api.port}`);
    expect(info.latency).toHaveLength(2);
    expect(info.trace).toBeUndefined();
    expect(info.ca_file).toBe(join(tls, "ca.crt"));
    expect(existsSync(join(tls, "server.crt"))).toBe(true);
    const world = JSON.parse(readFileSync(join(state, "world.json"), "utf8")) as {
      tls: { certificate_path: string };
    };
    expect(world.tls.certificate_path).toBe(join(tls, "server.crt"));

    child.kill("SIGTERM");
    expect(await ended).toMatchObject({ code: 0 });
  });

  it("ends when its standard input closes", async () => {
    const { child, ended, ready } = start([
      "--probe",
      "127.0.0.1:0",
      "--state-dir",
      tempDir(),
      "--stdin-lifeline",
    ]);
    await ready;
    child.stdin?.end();
    expect((await ended).code).toBe(0);
  });

  it("makes fresh tunnel parameters at every start", async () => {
    const worlds: {
      wireguard: { private_key: string };
      reality: { private_key: string };
    }[] = [];
    for (let i = 0; i < 2; i++) {
      const state = tempDir();
      const { child, ended, ready } = start(["--probe", "127.0.0.1:0", "--state-dir", state]);
      await ready;
      worlds.push(
        JSON.parse(readFileSync(join(state, "world.json"), "utf8")) as (typeof worlds)[number],
      );
      child.kill("SIGTERM");
      await ended;
    }
    expect(worlds[0]?.wireguard.private_key).not.toBe(worlds[1]?.wireguard.private_key);
    expect(worlds[0]?.reality.private_key).not.toBe(worlds[1]?.reality.private_key);
  });
});
