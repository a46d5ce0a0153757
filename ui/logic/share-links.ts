// Share links of the proxy engines (Hysteria2, VLESS with Reality): their checks, the outbound they
// describe, and the link map delivered with a session answer.
import { API_EXIT_ID, exitById } from "./places";
import type { LinkMap, Protocol } from "./store";

export type Engine = Protocol;

/** Proxy protocols this build offers besides WireGuard. */
export const PROXY_PROTOCOLS: readonly Protocol[] = ["hysteria2"];

export function protocolName(protocol: string): string {
  if (protocol === "wireguard") return "WireGuard";
  if (protocol === "hysteria2") return "Hysteria2";
  return "Reality";
}

// ---- checking a share link ----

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
