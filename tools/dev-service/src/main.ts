import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { apiHandler, type ApiContext } from "./api.ts";
import { parseArgs, UsageError, USAGE, type Options } from "./args.ts";
import {
  close,
  httpsServer,
  latencyServer,
  listen,
  probeServer,
  traceHandler,
  type Listen,
} from "./listeners.ts";
import { profilePath, readProfile, REPO_ROOT } from "./profile.ts";
import { Rules } from "./rules.ts";
import { Service } from "./service.ts";
import { generateWorld } from "./world.ts";

const PREFIX = "dev-service:";

function writeState(dir: string, name: string, text: string): void {
  const tmp = join(dir, `.${name}.tmp`);
  writeFileSync(tmp, text, { mode: 0o600 });
  renameSync(tmp, join(dir, name));
}

/** Certificates from the test CA; made on first use when the directory has none yet. */
function loadTls(dir: string): { cert: Buffer; key: Buffer } {
  const cert = join(dir, "server.crt");
  const key = join(dir, "server.key");
  if (!existsSync(cert) || !existsSync(key)) {
    execFileSync(join(REPO_ROOT, "tools/test-ca/make-ca.sh"), [dir], {
      stdio: ["ignore", "ignore", "inherit"],
    });
  }
  return { cert: readFileSync(cert), key: readFileSync(key) };
}

function url(scheme: string, at: Listen, path = ""): string {
  const host = at.host.includes(":") ? `[${at.host}]` : at.host;
  return `${scheme}://${host}:${at.port}${path}`;
}

async function run(opts: Options): Promise<void> {
  const log = opts.quiet ? () => {} : (line: string) => console.log(`${PREFIX} ${line}`);
  const profile = readProfile(opts.profile ?? profilePath());
  const tlsDir = resolve(
    opts.tlsDir ?? join(process.env.KESTRUN_BUILD_DIR ?? join(REPO_ROOT, "build"), "test-ca"),
  );
  const stateDir = opts.stateDir
    ? resolve(opts.stateDir)
    : mkdtempSync(join(tmpdir(), "kestrun-dev-service-"));
  mkdirSync(stateDir, { recursive: true, mode: 0o700 });
  chmodSync(stateDir, 0o700);

  const { world, users } = generateWorld({ profile, tlsDir });
  const service = new Service(world, users, profile);
  const rules = new Rules();
  const adminToken = randomBytes(24).toString("hex");
  writeState(stateDir, "admin-token", `${adminToken}\n`);
  const ctx: ApiContext = { service, rules, adminToken, requests: [], log };

  const tls = opts.api || opts.trace ? loadTls(tlsDir) : undefined;
  const servers: Parameters<typeof close>[0][] = [];
  // Handlers go in before "ready" is announced: a parent may signal the moment it reads it.
  let stopping = false;
  const stop = (): void => {
    if (stopping) return;
    stopping = true;
    void Promise.all(servers.map(close)).then(() => process.exit(0));
    setTimeout(() => process.exit(0), 3000).unref();
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
  const bound: {
    api?: Listen;
    trace?: Listen;
    probe?: Listen;
    latency: Listen[];
  } = { latency: [] };
  if (opts.api && tls) {
    const s = httpsServer(tls, apiHandler(ctx));
    servers.push(s);
    bound.api = await listen(s, opts.api);
    // The API's TLS server doubles as the Reality inbound's handshake target.
    world.reality.handshake = {
      server: bound.api.host,
      server_port: bound.api.port,
    };
  }
  if (opts.trace && tls) {
    const s = httpsServer(tls, traceHandler(rules, log));
    servers.push(s);
    bound.trace = await listen(s, opts.trace);
  }
  if (opts.probe) {
    const s = probeServer();
    servers.push(s);
    bound.probe = await listen(s, opts.probe);
  }
  for (const at of opts.latency) {
    const s = latencyServer();
    servers.push(s);
    bound.latency.push(await listen(s, at));
  }

  writeState(stateDir, "world.json", `${JSON.stringify(world, null, 2)}\n`);
  const ready = {
    pid: process.pid,
    api: bound.api && { ...bound.api, url: url("https", bound.api) },
    trace: bound.trace && {
      ...bound.trace,
      url: url("https", bound.trace, "/cdn-cgi/trace"),
    },
    probe: bound.probe && { ...bound.probe, url: url("http", bound.probe) },
    latency: bound.latency,
    world: join(stateDir, "world.json"),
    admin_token_file: join(stateDir, "admin-token"),
    ca_file: join(tlsDir, "ca.crt"),
  };
  writeState(stateDir, "ready.json", `${JSON.stringify(ready, null, 2)}\n`);
  console.log(`${PREFIX} ready ${join(stateDir, "ready.json")}`);

  if (opts.stdinLifeline) {
    process.stdin.on("end", stop);
    process.stdin.on("close", stop);
    process.stdin.resume();
  }
}

let opts: Options;
try {
  opts = parseArgs(process.argv.slice(2));
} catch (err) {
  if (!(err instanceof UsageError)) throw err;
  console.error(`${PREFIX} ${err.message}\n${USAGE}`);
  process.exit(2);
}
run(opts).catch((err: unknown) => {
  console.error(`${PREFIX} ${err instanceof Error ? err.message : String(err)}`);
  process.exit(1);
});
