// Small fixtures shared by the logic tests: a key, tunnel parameters, and a stored first run.
import { PREFS_KEY } from "../persist";
import type { Prefs } from "../store";
import type { TestEnv } from "./env";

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
    endpoint: "10.77.2.3:51820",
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

export function storedPrefs(t: TestEnv): Record<string, unknown> {
  return JSON.parse(t.storage.items.get(PREFS_KEY) ?? "{}") as Record<string, unknown>;
}
