/**
 * How the client reads the service, restated independently so the suites can check that the
 * service answers in forms the client accepts.
 */
import { createPrivateKey, createPublicKey } from "node:crypto";

export const isWgKey = (v: unknown): boolean =>
  typeof v === "string" && /^[A-Za-z0-9+/]{43}=$/.test(v);

export function isIPv4(v: unknown): boolean {
  const m = typeof v === "string" ? /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(v) : null;
  return m !== null && m.slice(1).every((g) => Number(g) <= 255);
}

export const isIPv6 = (v: unknown): boolean =>
  typeof v === "string" && /^[0-9A-Fa-f:]{2,39}$/.test(v) && v.includes(":");

export function isEndpoint(v: unknown): boolean {
  const m = typeof v === "string" ? /^[A-Za-z0-9.-]{1,253}:(\d{1,5})$/.exec(v) : null;
  const port = m ? Number(m[1]) : 0;
  return port >= 1 && port <= 65535;
}

/** The failure name the client gives an answer that is not 200. */
export function failureName(status: number, body: unknown): string {
  const error =
    typeof body === "object" &&
    body !== null &&
    typeof (body as { error?: unknown }).error === "string"
      ? (body as { error: string }).error
      : "";
  if (status === 200) return "ok";
  if (status === 404) return "unknown";
  if (status === 403)
    return error === "device" ? "deviceLimit" : error === "expired" ? "expired" : "blocked";
  if (status === 409) return error === "limit" ? "deviceLimit" : "server";
  if (status === 429) return "rateLimited";
  if (status === 500 && error === "peer") return "peer";
  return "server";
}

/** The client's date reading: fractional seconds dropped, then ISO 8601. */
export function readDate(v: unknown): number | null {
  if (typeof v !== "string" || v.trim() === "") return null;
  const ms = Date.parse(v.trim().replace(/\.\d+/, ""));
  return Number.isFinite(ms) ? ms : null;
}

const DNS_NAME = /^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,63}$/;
export const isHost = (h: string): boolean => DNS_NAME.test(h) || /^\d{1,3}(\.\d{1,3}){3}$/.test(h);

export interface Hysteria2Link {
  host: string;
  port: number;
  secret: string;
  sni: string;
}

export interface RealityLink {
  host: string;
  port: number;
  uuid: string;
  flow: string;
  sni: string;
  fp: string;
  pbk: string;
  sid: string;
}

function base(link: string, scheme: string): URL | null {
  if (!link.startsWith(`${scheme}://`)) return null;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  const port = Number(url.port);
  if (!Number.isInteger(port) || port < 1 || port > 65535 || !isHost(url.hostname)) return null;
  return url;
}

/** A Hysteria2 share link as the client accepts it, or null. */
export function parseHysteria2(link: string): Hysteria2Link | null {
  const url = base(link, "hysteria2");
  if (!url) return null;
  const user = decodeURIComponent(url.username);
  const secret = url.password ? `${user}:${decodeURIComponent(url.password)}` : user;
  const sni = url.searchParams.get("sni") || url.hostname;
  const insecure = url.searchParams.get("insecure");
  if (!secret || !isHost(sni) || (insecure !== null && insecure !== "0")) return null;
  return { host: url.hostname, port: Number(url.port), secret, sni };
}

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

/** A VLESS-Reality share link as the client accepts it, or null. */
export function parseReality(link: string): RealityLink | null {
  const url = base(link, "vless");
  if (!url) return null;
  const q = url.searchParams;
  const uuid = decodeURIComponent(url.username);
  const flow = q.get("flow") ?? "";
  const sni = q.get("sni") ?? "";
  const fp = q.get("fp") || "chrome";
  const pbk = q.get("pbk") ?? "";
  const sid = q.get("sid") ?? "";
  const ok =
    /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(uuid) &&
    q.get("security") === "reality" &&
    [null, "none"].includes(q.get("encryption")) &&
    ["", "xtls-rprx-vision"].includes(flow) &&
    isHost(sni) &&
    !/^\d{1,3}(\.\d{1,3}){3}$/.test(sni) &&
    FINGERPRINTS.includes(fp) &&
    /^[A-Za-z0-9_-]{43}$/.test(pbk) &&
    /^[0-9A-Fa-f]{0,16}$/.test(sid);
  return ok
    ? {
        host: url.hostname,
        port: Number(url.port),
        uuid,
        flow,
        sni,
        fp,
        pbk,
        sid,
      }
    : null;
}

/** The X25519 public key of a raw private key, in the same base64 flavour as given. */
export function publicOf(privateKey: string, encoding: "base64" | "base64url"): string {
  const der = Buffer.concat([
    Buffer.from("302e020100300506032b656e04220420", "hex"),
    Buffer.from(privateKey, encoding),
  ]);
  const key = createPublicKey(createPrivateKey({ key: der, format: "der", type: "pkcs8" }));
  const x = key.export({ format: "jwk" }).x as string;
  return Buffer.from(x, "base64url").toString(encoding);
}
