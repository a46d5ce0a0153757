// Small fixtures shared by the logic tests: a key, tunnel parameters, and a stored first run.
import { boot, SPLASH_MIN_MS, stopTimers } from "../boot";
import { PUBLIC_IP_URL } from "../deployment";
import { PREFS_KEY } from "../persist";
import type { Prefs } from "../store";
import { advance, installTestEnv, type TestEnv } from "./env";

export const TEST_KEY = "KST-AB12-CD34-EF56";
export const WG_PRIVATE = "cHJpdmF0ZS1rZXktZm9yLXRlc3RzLW9ubHktMzJieXQ=";
export const WG_SERVER = "c2VydmVyLXB1YmxpYy1rZXktZm9yLXRlc3RzLTMyYnk=";

/** A session answer with complete WireGuard parameters. */
export function sessionBody(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    quota: 100_000_000_000,
    used: 1_000_000_000,
    expiresAt: "2027-01-01T00:00:00Z",
    devices: 1,
    devicesMax: 3,
    privateKey: WG_PRIVATE,
    address: "10.8.0.23",
    serverPublic: WG_SERVER,
    endpoint: "198.51.100.3:51820",
    ...extra,
  };
}

/** What a returning user has stored: a key, onboarded, the permission step passed. */
export function storeReturningUser(t: TestEnv, prefs: Prefs = {}, key = TEST_KEY): void {
  t.shell.secrets.set("accessKey", key);
  t.shell.secrets.set("wgPrivateKey", WG_PRIVATE);
  t.storage.items.set(
    PREFS_KEY,
    JSON.stringify({
      onboarded: true,
      vpnPermSeen: true,
      firstConnDone: true,
      autoUpdate: false,
      tunnelAddress: "10.8.0.23",
      serverPublic: WG_SERVER,
      ...prefs,
    }),
  );
}

/** Ping answers per place host; hosts missing from the map do not answer. */
export function answerPings(t: TestEnv, byHost: Record<string, number>): void {
  t.shell.on("ping", (a) => byHost[String(a.host)] ?? null);
}

/** The server of every tunnel asked for so far, in order. */
export function endpointsConnected(t: TestEnv): string[] {
  return t.shell.callsOf("tunnel_connect").map((a) => {
    const engine = (a.tunnel as { engine: { server: string } }).engine;
    return engine.server;
  });
}

export function storedPrefs(t: TestEnv): Record<string, unknown> {
  return JSON.parse(t.storage.items.get(PREFS_KEY) ?? "{}") as Record<string, unknown>;
}

/** Runs boot to its end (splash wait included). */
export async function bootToEnd(): Promise<void> {
  const p = boot();
  await advance(SPLASH_MIN_MS);
  await p;
}

/**
 * A returning user after boot: key stored, WireGuard parameters known, all places answering (fr 30,
 * my 20, id 40 ms), the public address known, and a shell that brings tunnels up with traffic.
 */
export async function bootReturningUser(
  t: TestEnv,
  prefs: Prefs = {},
): Promise<{ traffic: boolean; rxBytes: number }> {
  storeReturningUser(t, { exitId: "fr-1", fastest: false, ...prefs });
  t.api.on("GET /session", { body: sessionBody() });
  t.api.on("GET /usage", { body: sessionBody() });
  t.api.on(`GET ${new URL(PUBLIC_IP_URL).pathname}`, { body: "ip=198.51.100.9\n" });
  answerPings(t, { "198.51.100.1": 30, "198.51.100.2": 20, "198.51.100.3": 40 });
  const sim = t.shell.simulateTunnel();
  await bootToEnd();
  return sim;
}

/** A returning user whose tunnel is already up when the page starts, so boot takes it over. */
export async function bootAdoptingTunnel(t: TestEnv, prefs: Prefs = {}): Promise<void> {
  storeReturningUser(t, prefs);
  t.api.on("GET /session", { body: sessionBody() });
  t.shell.simulateTunnel();
  t.shell.setTunnelState("up", false);
  await bootToEnd();
}

export const FLOW_DEVICE_ID = "0123456789abcdef0123456789abcdef";

/**
 * A fresh environment for each test of the calling file, under fake timers, handed to `set`; the
 * timers the logic started are stopped after each.
 */
export function registerTestEnv(set: (env: TestEnv) => void): void {
  beforeEach(() => {
    vi.useFakeTimers();
    set(installTestEnv());
  });
  afterEach(() => {
    stopTimers();
    vi.useRealTimers();
  });
}

/**
 * The key flows' common ground, registered as hooks of the calling file: fake timers, a
 * French-Canadian machine with a device id, and every place answering pings. Returns the current env.
 */
export function registerFlowEnv(): () => TestEnv {
  let env: TestEnv;
  beforeEach(() => {
    vi.useFakeTimers();
    env = installTestEnv({ locales: ["fr-CA"] });
    env.shell.secrets.set("deviceId", FLOW_DEVICE_ID);
    answerPings(env, { "198.51.100.1": 30, "198.51.100.2": 20, "198.51.100.3": 40 });
  });
  afterEach(() => {
    stopTimers();
    vi.useRealTimers();
  });
  return () => env;
}
