/**
 * Starts the real dev service for other suites: every listener on 127.0.0.1 with a free port,
 * certificates from the test CA, and the admin endpoint wired to typed helpers.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { LoggedRequest } from "./api.ts";
import { ensureTestCa } from "./ca.ts";
import { REPO_ROOT } from "./profile.ts";
import type { Rule } from "./rules.ts";
import type { SessionExtras } from "./service.ts";
import type { World } from "./world.ts";

export { DEMO_KEYS, UNKNOWN_DEMO_KEY } from "./keys.ts";
export { ensureTestCa } from "./ca.ts";
export type { LoggedRequest, Rule, SessionExtras, World };

export interface StartOptions {
  /** How many latency targets to open (default 3, one per place). */
  latencyTargets?: number;
  /** Extra environment for the service process. */
  env?: Record<string, string>;
  /** How long to wait for the service to be listening (default 60 s: the machine may be loaded). */
  startTimeoutMs?: number;
}

export interface DevService {
  apiBase: string;
  traceUrl: string;
  probeUrl: string;
  ports: { api: number; trace: number; probe: number; latency: number[] };
  caFile: string;
  stateDir: string;
  world: World;
  admin: {
    fail(rule: Rule): Promise<void>;
    setExtras(extras: Partial<SessionExtras>): Promise<void>;
    reset(): Promise<void>;
    requests(): Promise<LoggedRequest[]>;
  };
  stop(): Promise<void>;
}

export interface HttpsAnswer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  text: string;
}

/** One HTTPS request trusting the given CA, independent of the process's CA settings. */
export function httpsRequest(
  url: string,
  opts: {
    ca: Buffer | string;
    method?: string;
    headers?: Record<string, string>;
    body?: string;
  },
): Promise<HttpsAnswer> {
  return new Promise((resolve, reject) => {
    const req = request(
      url,
      { method: opts.method ?? "GET", headers: opts.headers, ca: opts.ca },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () =>
          resolve({
            status: res.statusCode ?? 0,
            headers: res.headers,
            text: Buffer.concat(chunks).toString("utf8"),
          }),
        );
        res.on("error", reject);
      },
    );
    req.on("error", reject);
    req.end(opts.body);
  });
}

function waitForReady(child: ChildProcess, timeoutMs: number, output: string[]): Promise<string> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => finish(new Error("dev service did not start in time")),
      timeoutMs,
    );
    const finish = (err: Error | null, file?: string): void => {
      clearTimeout(timer);
      child.stdout?.off("data", onData);
      child.off("exit", onExit);
      if (err) reject(new Error(`${err.message}\n${output.join("")}`));
      else resolve(file as string);
    };
    let pending = "";
    const onData = (chunk: Buffer): void => {
      pending += chunk.toString("utf8");
      const m = /^dev-service: ready (.+)$/m.exec(pending);
      if (m) finish(null, m[1] as string);
    };
    const onExit = (code: number | null): void => finish(new Error(`dev service exited (${code})`));
    child.stdout?.on("data", onData);
    child.on("exit", onExit);
  });
}

export async function startDevService(opts: StartOptions = {}): Promise<DevService> {
  const ca = ensureTestCa();
  const caPem = readFileSync(ca.caFile);
  const stateDir = mkdtempSync(join(tmpdir(), "kestrun-dev-service-"));
  const loopback = "127.0.0.1:0";
  const latency = Array.from({ length: opts.latencyTargets ?? 3 }, () => loopback);
  const args = [
    "--import",
    "tsx",
    join(REPO_ROOT, "tools/dev-service/src/main.ts"),
    "--api",
    loopback,
    "--trace",
    loopback,
    "--probe",
    loopback,
    ...(latency.length ? ["--latency", latency.join(",")] : []),
    "--tls-dir",
    ca.dir,
    "--state-dir",
    stateDir,
    "--stdin-lifeline",
  ];
  const child = spawn(process.execPath, args, {
    cwd: REPO_ROOT,
    env: { ...process.env, ...opts.env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  // Keep the last lines for a useful message when start-up fails; drain the rest.
  const output: string[] = [];
  const keep = (c: Buffer): void => {
    output.push(c.toString("utf8"));
    if (output.length > 50) output.shift();
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  const killOnExit = (): void => {
    child.kill("SIGKILL");
  };
  process.once("exit", killOnExit);

  let readyFile: string;
  try {
    readyFile = await waitForReady(child, opts.startTimeoutMs ?? 60_000, output);
  } catch (err) {
    child.kill("SIGKILL");
    rmSync(stateDir, { recursive: true, force: true });
    throw err;
  }
  const ready = JSON.parse(readFileSync(readyFile, "utf8")) as {
    api: { port: number; url: string };
    trace: { port: number; url: string };
    probe: { port: number; url: string };
    latency: { port: number }[];
  };
  const world = JSON.parse(readFileSync(join(stateDir, "world.json"), "utf8")) as World;
  const token = readFileSync(join(stateDir, "admin-token"), "utf8").trim();

  const adminCall = async (method: string, path: string, body?: unknown): Promise<string> => {
    const answer = await httpsRequest(`${ready.api.url}${path}`, {
      ca: caPem,
      method,
      headers: {
        Authorization: `Bearer ${token}`,
        "Content-Type": "application/json",
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (answer.status !== 200) throw new Error(`admin ${path}: ${answer.status} ${answer.text}`);
    return answer.text;
  };

  return {
    apiBase: ready.api.url,
    traceUrl: ready.trace.url,
    probeUrl: ready.probe.url,
    ports: {
      api: ready.api.port,
      trace: ready.trace.port,
      probe: ready.probe.port,
      latency: ready.latency.map((l) => l.port),
    },
    caFile: ca.caFile,
    stateDir,
    world,
    admin: {
      fail: async (rule) => void (await adminCall("POST", "/__admin/fail", rule)),
      setExtras: async (extras) => void (await adminCall("POST", "/__admin/extras", extras)),
      reset: async () => void (await adminCall("POST", "/__admin/reset", {})),
      requests: async () =>
        (
          JSON.parse(await adminCall("GET", "/__admin/requests")) as {
            requests: LoggedRequest[];
          }
        ).requests,
    },
    stop: async () => {
      process.off("exit", killOnExit);
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const force = setTimeout(() => child.kill("SIGKILL"), 5000);
        await exited;
        clearTimeout(force);
      }
      rmSync(stateDir, { recursive: true, force: true });
    },
  };
}
