// The page's single gateway to the shell's tunnel commands, and everything that turns the stored
// session parameters into the helper's tunnel request.
import { isIPv4, isIPv6, isPackageName, isWgKey } from "./api";
import {
  BridgeError,
  invoke,
  IS_DESKTOP,
  isTunnelState,
  listen,
  perEnv,
  type HelperEngine,
  type HelperTunnel,
  type TunnelState,
  type TunnelStats,
} from "./bridge";
import { API_EXIT_ID, exitById, exitEndpoint, isExitId, serverEndpoint } from "./places";
import { getState, memory, type LinkMap, type PlaceId, type Protocol } from "./store";

export type Engine = Protocol;

/** Proxy protocols this build offers besides WireGuard. */
export const PROXY_PROTOCOLS: readonly Protocol[] = ["hysteria2"];

export function protocolName(protocol: string): string {
  if (protocol === "wireguard") return "WireGuard";
  if (protocol === "hysteria2") return "Hysteria2";
  return "Reality";
}

// ---- errors ----

export type TunnelErrorCode = "permission-denied" | "invalid-config" | "backend" | "unsupported";
const ERROR_CODES: readonly string[] = [
  "permission-denied",
  "invalid-config",
  "backend",
  "unsupported",
];

export class KestrunTunnelError extends Error {
  readonly code: TunnelErrorCode;
  constructor(code: TunnelErrorCode, message = `kestrun tunnel: ${code}`) {
    super(message);
    this.name = "KestrunTunnelError";
    this.code = code;
  }
}

/**
 * The shell answers a failed command with a short text; the page's bridge may hand it over bare or
 * wrapped in an Error (the web view rejects script-message replies with Error(text)).
 */
export function tunnelErrorCode(failure: unknown): TunnelErrorCode {
  if (failure instanceof KestrunTunnelError) return failure.code;
  let text: unknown = failure;
  if (failure instanceof BridgeError) text = failure.code;
  else if (failure instanceof Error) text = failure.message;
  return typeof text === "string" && ERROR_CODES.includes(text)
    ? (text as TunnelErrorCode)
    : "backend";
}

// ---- share links ----

const DNS_LABEL = /^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$/;
const DOTTED_QUAD = /^\d{1,3}(\.\d{1,3}){3}$/;

/** A DNS name of at least two labels with an alphabetic top label, or four groups of digits. */
export function isHost(host: string): boolean {
  const h = host.toLowerCase();
  if (DOTTED_QUAD.test(h)) return true;
  if (h.length === 0 || h.length > 253) return false;
  const labels = h.split(".");
  if (labels.length < 2) return false;
  if (!labels.every((l) => DNS_LABEL.test(l))) return false;
  return /^[a-z]{2,63}$/.test(labels[labels.length - 1] ?? "");
}

export interface HysteriaOutbound {
  tag: "proxy";
  protocol: "hysteria";
  settings: { version: 2; address: string; port: number };
  streamSettings: {
    network: "hysteria";
    hysteriaSettings: { version: 2; auth: string };
    security: "tls";
    tlsSettings: { serverName: string; alpn: string[] };
  };
}

export interface RealityOutbound {
  tag: "proxy";
  protocol: "vless";
  settings: {
    vnext: {
      address: string;
      port: number;
      users: { id: string; encryption: "none"; flow: string }[];
    }[];
  };
  streamSettings: {
    network: "raw";
    security: "reality";
    realitySettings: { serverName: string; fingerprint: string; password: string; shortId: string };
  };
}

export type Outbound = HysteriaOutbound | RealityOutbound;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const FINGERPRINTS = [
  "chrome",
  "firefox",
  "safari",
  "ios",
  "android",
  "edge",
  "random",
  "randomized",
];
const REALITY_PUBLIC_KEY = /^[A-Za-z0-9_-]{43}$/;
const SHORT_ID = /^[0-9a-fA-F]{0,16}$/;

interface LinkParts {
  url: URL;
  host: string;
  port: number;
}

function parseLink(link: string, scheme: string): LinkParts | null {
  if (!link.startsWith(`${scheme}://`)) return null;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (!/^\d{1,5}$/.test(url.port)) return null;
  const port = Number(url.port);
  if (port < 1 || port > 65535) return null;
  if (!isHost(url.hostname)) return null;
  return { url, host: url.hostname, port };
}

function decode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

function hysteriaOutbound(link: string): HysteriaOutbound | null {
  const parts = parseLink(link, "hysteria2");
  if (!parts) return null;
  const { url, host, port } = parts;
  const user = decode(url.username);
  const password = decode(url.password);
  if (user === null || password === null) return null;
  const auth = url.password !== "" ? `${user}:${password}` : user;
  if (auth === "") return null;
  const sni = url.searchParams.get("sni") || host;
  if (!isHost(sni)) return null;
  const insecure = url.searchParams.get("insecure");
  if (insecure !== null && insecure !== "0") return null;
  return {
    tag: "proxy",
    protocol: "hysteria",
    settings: { version: 2, address: host, port },
    streamSettings: {
      network: "hysteria",
      hysteriaSettings: { version: 2, auth },
      security: "tls",
      tlsSettings: { serverName: sni, alpn: ["h3"] },
    },
  };
}

function realityOutbound(link: string): RealityOutbound | null {
  const parts = parseLink(link, "vless");
  if (!parts) return null;
  const { url, host, port } = parts;
  const q = url.searchParams;
  const id = decode(url.username);
  if (id === null || !UUID.test(id)) return null;
  if (q.get("security") !== "reality") return null;
  const encryption = q.get("encryption");
  if (encryption !== null && encryption !== "none") return null;
  const flow = q.get("flow") ?? "";
  if (flow !== "" && flow !== "xtls-rprx-vision") return null;
  const sni = q.get("sni");
  if (sni === null || !isHost(sni)) return null;
  const fingerprint = q.get("fp") || "chrome";
  if (!FINGERPRINTS.includes(fingerprint)) return null;
  const pbk = q.get("pbk") ?? "";
  if (!REALITY_PUBLIC_KEY.test(pbk)) return null;
  const sid = q.get("sid") ?? "";
  if (!SHORT_ID.test(sid)) return null;
  return {
    tag: "proxy",
    protocol: "vless",
    settings: { vnext: [{ address: host, port, users: [{ id, encryption: "none", flow }] }] },
    streamSettings: {
      network: "raw",
      security: "reality",
      realitySettings: { serverName: sni, fingerprint, password: pbk, shortId: sid },
    },
  };
}

/** Parses a share link: Hysteria2 rules for "hysteria2", VLESS with Reality for anything else. */
export function xrayOutbound(protocol: string, link: string | undefined | null): Outbound | null {
  if (typeof link !== "string" || link === "") return null;
  return protocol === "hysteria2" ? hysteriaOutbound(link) : realityOutbound(link);
}

// ---- link map ----

/** Links for the service's own place carry no "@code" suffix. */
export function linkName(engine: Engine, placeCode: string): string {
  return placeCode === exitById(API_EXIT_ID).code ? engine : `${engine}@${placeCode}`;
}

export function linkIn(
  links: LinkMap,
  engine: Engine,
  placeCode: string | undefined,
): string | undefined {
  if (engine === "wireguard" || placeCode === undefined) return undefined;
  const name = linkName(engine, placeCode);
  return Object.prototype.hasOwnProperty.call(links, name) ? links[name] : undefined;
}

export function engineFor(protocol: string, desktop: boolean): Engine {
  if (protocol !== "wireguard" && desktop && PROXY_PROTOCOLS.includes(protocol as Protocol)) {
    return protocol as Engine;
  }
  return "wireguard";
}

// ---- tunnel description and the helper's request ----

export interface TunnelDescription {
  privateKey: string;
  address: string;
  address6?: string;
  serverPublic: string;
  endpoint: string;
  allowLan: boolean;
  killSwitch: boolean;
  excludedApps?: string[];
  engine?: "xray";
  xrayOutbound?: string;
}

function invalid(): never {
  throw new KestrunTunnelError("invalid-config");
}

function port16(value: unknown): number {
  if (value === undefined || value === null) return 0;
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0 || value > 65535)
    invalid();
  return value;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

function first(value: unknown): Record<string, unknown> {
  return Array.isArray(value) ? record(value[0]) : {};
}

function splitEndpoint(endpoint: string): { server: string; port: number } {
  const colon = endpoint.lastIndexOf(":");
  if (colon <= 0) return { server: "", port: 0 };
  const digits = endpoint.slice(colon + 1);
  if (!/^\d{1,5}$/.test(digits)) invalid();
  return { server: endpoint.slice(0, colon), port: port16(Number(digits)) };
}

function fallbackAddress6(address: string): string {
  const last = address.split(".").pop() ?? "";
  return /^\d+$/.test(last) ? `fd66::${Number(last)}` : "";
}

function proxyEngine(outboundText: string | undefined): HelperEngine {
  let parsed: unknown;
  try {
    parsed = JSON.parse(outboundText ?? "");
  } catch {
    invalid();
  }
  const outbound = record(parsed);
  const stream = record(outbound.streamSettings);
  if (outbound.protocol === "hysteria") {
    const settings = record(outbound.settings);
    return {
      engine: "hysteria2",
      server: text(settings.address),
      port: port16(settings.port),
      password: text(record(stream.hysteriaSettings).auth),
      sni: text(record(stream.tlsSettings).serverName),
    };
  }
  if (outbound.protocol === "vless") {
    const server = first(record(outbound.settings).vnext);
    const user = first(server.users);
    const reality = record(stream.realitySettings);
    return {
      engine: "reality",
      server: text(server.address),
      port: port16(server.port),
      uuid: text(user.id),
      flow: text(user.flow),
      sni: text(reality.serverName),
      fingerprint: text(reality.fingerprint),
      public_key: text(reality.password),
      short_id: text(reality.shortId),
    };
  }
  return invalid();
}

/** Converts a tunnel description into the helper's request; throws "invalid-config" when it can't. */
export function helperTunnel(description: TunnelDescription): HelperTunnel {
  let engine: HelperEngine;
  if (description.engine === "xray") {
    engine = proxyEngine(description.xrayOutbound);
  } else if (description.engine === undefined) {
    const { server, port } = splitEndpoint(description.endpoint);
    engine = {
      engine: "wireguard",
      private_key: description.privateKey,
      address: description.address,
      address6: description.address6 || fallbackAddress6(description.address),
      server_public: description.serverPublic,
      server,
      port,
    };
  } else {
    return invalid();
  }
  return { engine, allow_lan: description.allowLan, kill_switch: description.killSwitch };
}

// ---- choosing and building from the current state ----

/** The engine that runs: the chosen proxy protocol when this build offers it, else WireGuard. */
export function effectiveEngine(): Engine {
  return engineFor(getState().settings.protocol, IS_DESKTOP);
}

/** The share link for an engine at a place, from the link map in memory. */
export function linkFor(engine: Engine, placeId: PlaceId): string | undefined {
  if (!isExitId(placeId)) return undefined;
  return linkIn(memory.links, engine, exitById(placeId).code);
}

/** Whether the effective engine can run at this place (a link exists; its checks come later). */
export function usableWith(placeId: PlaceId): boolean {
  const engine = effectiveEngine();
  return engine === "wireguard" || linkFor(engine, placeId) !== undefined;
}

/** The tunnel for the current place and settings, or null when the stored parameters can't make one. */
export function buildTunnel(): TunnelDescription | null {
  const { settings, exitId } = getState();
  const engine = effectiveEngine();
  if (engine !== "wireguard") {
    const outbound = xrayOutbound(engine, linkFor(engine, exitId));
    if (!outbound) return null;
    return {
      privateKey: "",
      address: "",
      serverPublic: "",
      endpoint: "",
      allowLan: settings.allowLan,
      killSwitch: settings.killSwitch,
      excludedApps: settings.excludedApps.filter(isPackageName),
      engine: "xray",
      xrayOutbound: JSON.stringify(outbound),
    };
  }
  const { tunnelAddress, tunnelAddress6, serverPublic } = memory.prefs;
  if (!isWgKey(memory.privateKey) || typeof serverPublic !== "string" || !isWgKey(serverPublic)) {
    return null;
  }
  if (typeof tunnelAddress !== "string" || !isIPv4(tunnelAddress)) return null;
  return {
    privateKey: memory.privateKey,
    address: tunnelAddress,
    address6: typeof tunnelAddress6 === "string" && isIPv6(tunnelAddress6) ? tunnelAddress6 : "",
    serverPublic,
    endpoint: exitEndpoint(exitId, serverEndpoint()),
    allowLan: settings.allowLan,
    killSwitch: settings.killSwitch,
  };
}

// ---- the bridge ----

export interface TunnelStateChange {
  state: TunnelState;
}

export interface TunnelBridge {
  prepare(): Promise<boolean>;
  connect(description: TunnelDescription): Promise<void>;
  disconnect(): Promise<void>;
  getState(): Promise<TunnelState>;
  getStats(): Promise<TunnelStats>;
  removeConfiguration(): Promise<void>;
  ping(host: string, port: number, timeoutMs: number): Promise<number | null>;
  listApps(): Promise<string[]>;
  /** Subscribes to "onStateChange"; returns the unsubscribe. */
  addListener(event: "onStateChange", handler: (change: TunnelStateChange) => void): () => void;
}

function coded(failure: unknown): KestrunTunnelError {
  return new KestrunTunnelError(tunnelErrorCode(failure));
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.trunc(value)) : 0;
}

function countOrNull(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value)
    ? Math.max(0, Math.trunc(value))
    : null;
}

interface EventHub {
  handlers: ((change: TunnelStateChange) => void)[];
  listening: boolean;
}

// Subscribers belong to one page life; the shell is asked to listen only once in it.
const eventHub = perEnv((): EventHub => ({ handlers: [], listening: false }));

function dispatch(target: EventHub, payload: unknown): void {
  if (!isTunnelState(payload)) return;
  for (const h of [...target.handlers]) h({ state: payload });
}

export const KestrunTunnelModule: TunnelBridge = {
  async prepare() {
    if (!IS_DESKTOP) return false;
    try {
      return (await invoke("tunnel_prepare")) === true;
    } catch (e) {
      throw coded(e);
    }
  },

  async connect(description) {
    if (!IS_DESKTOP) throw new KestrunTunnelError("unsupported", "VPN not available on web");
    const tunnel = helperTunnel(description);
    try {
      await invoke("tunnel_connect", { tunnel });
    } catch (e) {
      throw coded(e);
    }
  },

  async disconnect() {
    if (!IS_DESKTOP) return;
    try {
      await invoke("tunnel_disconnect");
    } catch {
      // the state events tell what really happened
    }
  },

  async getState() {
    if (!IS_DESKTOP) return "down";
    try {
      const state: unknown = await invoke("tunnel_state");
      return isTunnelState(state) ? state : "down";
    } catch {
      return "down";
    }
  },

  async getStats() {
    if (!IS_DESKTOP) return { rxBytes: 0, txBytes: 0, handshakeAgeSec: null, connectedAt: null };
    const raw: unknown = await invoke("tunnel_stats");
    const r = record(raw);
    return {
      rxBytes: count(r.rxBytes),
      txBytes: count(r.txBytes),
      handshakeAgeSec: countOrNull(r.handshakeAgeSec),
      connectedAt: countOrNull(r.connectedAt),
    };
  },

  removeConfiguration() {
    return KestrunTunnelModule.disconnect();
  },

  async ping(host, port, timeoutMs) {
    if (!IS_DESKTOP) return null;
    try {
      const ms: unknown = await invoke("ping", { host, port, timeoutMs });
      return typeof ms === "number" ? ms : null;
    } catch {
      return null;
    }
  },

  listApps() {
    return Promise.resolve([]);
  },

  addListener(_event, handler) {
    const target = eventHub();
    target.handlers.push(handler);
    if (!target.listening) {
      target.listening = true;
      listen("tunnel-state", (payload) => dispatch(target, payload));
    }
    return () => {
      target.handlers = target.handlers.filter((h) => h !== handler);
    };
  },
};
