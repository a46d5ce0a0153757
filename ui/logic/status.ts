// The key's status: asking the service about the key, how its answer or failure lands in the state,
// and the message for each outcome.
import * as api from "./api";
import { KestrunApiError, type SessionRecord } from "./api";
import { quotaExhausted } from "./derived";
import { noticeText } from "./i18n";
import { deviceId } from "./keys";
import { savePrefs, setSecret } from "./persist";
import { EXITS, isExitId } from "./places";
import {
  getMemory,
  getState,
  setState,
  type ApiFailure,
  type LinkMap,
  type Notice,
  type Outcome,
} from "./store";
import type { TextKey } from "../texts";

const FAILURE_TEXT: Readonly<Record<Outcome, TextKey | null>> = {
  ok: null,
  badFormat: "act.eFormat",
  unknown: "act.iMsg",
  deviceLimit: "act.lT",
  expired: "key.exT",
  blocked: "act.eBlocked",
  rateLimited: "act.eRate",
  peer: "act.eServer",
  server: "act.eServer",
  network: "act.eNet",
};

/** The message for an outcome; none for "ok" or no outcome. */
export function checkNotice(outcome: Outcome | null | undefined): Notice | null {
  const key = outcome ? FAILURE_TEXT[outcome] : null;
  return key ? { key } : null;
}

/** The text shown for an outcome; empty for "ok" or none. */
export function checkMessage(outcome: Outcome | null | undefined): string {
  return noticeText(checkNotice(outcome));
}

/** What a status answer may ask of the connection; the controller, which sits above, installs it. */
export interface LinkHooks {
  disconnect(): Promise<void>;
  restartTunnel(): Promise<void>;
}

let link: LinkHooks = {
  disconnect: () => Promise.resolve(),
  restartTunnel: () => Promise.resolve(),
};

export function setLinkHooks(hooks: LinkHooks): void {
  link = hooks;
}

export interface RefreshOptions {
  activate?: boolean;
  stopIfBlocked?: boolean;
}

export function failureName(e: unknown): ApiFailure {
  return e instanceof KestrunApiError ? e.check : "network";
}

/** Asks the service about the key and applies the answer; an answer for an older key is dropped. */
export async function refreshUsage(options: RefreshOptions = {}): Promise<Outcome> {
  const key = getState().accessKey;
  if (key === "") return "unknown";
  try {
    const id = await deviceId();
    const record = options.activate ? await api.session(key, id) : await api.usage(key, id);
    if (getState().accessKey !== key) return "unknown";
    await applySession(record);
    return "ok";
  } catch (e) {
    const name = failureName(e);
    if (getState().accessKey !== key) return name;
    await applyKeyFailure(name, options.stopIfBlocked === true);
    return name;
  }
}

const LINK_NAME = /^(hysteria2|reality)(@[a-z]{2})?$/;

export async function applySession(record: SessionRecord): Promise<void> {
  const memory = getMemory();
  const prefs = memory.prefs;
  if (record.privateKey) {
    memory.privateKey = record.privateKey;
    await setSecret("wgPrivateKey", record.privateKey);
  }
  if (record.address) prefs.tunnelAddress = record.address;
  if (record.address6) prefs.tunnelAddress6 = record.address6;
  if (record.serverPublic) prefs.serverPublic = record.serverPublic;
  if (record.endpoint) prefs.serverEndpoint = record.endpoint;
  else if (typeof record.protocols.wireguard === "string")
    prefs.serverEndpoint = record.protocols.wireguard;

  const links: LinkMap = {};
  for (const [name, link] of Object.entries(record.protocols))
    if (LINK_NAME.test(name)) links[name] = link;
  const text = JSON.stringify(links);
  if (text !== JSON.stringify(memory.links)) {
    memory.links = links;
    await setSecret("proxyLinks", text);
  }

  const maintenance = record.maintenance.filter((id) => isExitId(id));
  setState((s) => ({
    quotaKnown: true,
    quotaUnlimited: record.quota === null,
    quotaBytes: record.quota ?? 0,
    usedBytes: record.used,
    quotaBlocked: record.blocked,
    keyExpired: false,
    expiresAt: record.expiresAt,
    deviceCount: record.deviceCount ?? s.deviceCount,
    devicesMax: record.devicesMax ?? s.devicesMax,
    maintenance,
    maintenanceNote: record.maintenanceNote,
    announcement: record.announcement,
  }));

  const s = getState();
  if (maintenance.includes(s.exitId)) {
    const free = EXITS.find((e) => !maintenance.includes(e.id));
    if (free) {
      setState({ exitId: free.id });
      void savePrefs();
      if (s.link === "on") void link.restartTunnel();
    }
  }
  await savePrefs();
}

export async function applyKeyFailure(name: ApiFailure, stop: boolean): Promise<void> {
  if (name === "unknown") {
    setState({ quotaKnown: false });
  } else if (name === "expired") {
    setState({ keyExpired: true });
    if (stop && getState().link === "on") {
      await link.disconnect();
      setState({ notice: { key: "x.noticeExpired" } });
    }
  } else if (name === "blocked") {
    const spent = quotaExhausted(getState());
    setState({ quotaBlocked: true });
    if (stop && getState().link === "on") {
      await link.disconnect();
      setState({ notice: { key: spent ? "x.noticeQuota" : "x.noticeBlocked" } });
    }
  }
}
