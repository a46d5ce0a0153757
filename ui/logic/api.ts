// The service API client: keyed requests, failure names, strict reading of session answers and
// device lists, the validators shared with the rest of the logic, and the public-address read.
import { getEnv } from "./bridge";
import { API_BASE, PUBLIC_IP_URL } from "./deployment";
import type { ApiFailure, DeviceRecord } from "./store";

export const REQUEST_TIMEOUT_MS = 12000;
export const PUBLIC_IP_TIMEOUT_MS = 8000;

export class KestrunApiError extends Error {
  readonly check: ApiFailure;
  readonly status: number;
  constructor(check: ApiFailure, status: number) {
    super(`kestrun api: ${check}${status !== 0 ? ` (${status})` : ""}`);
    this.name = "KestrunApiError";
    this.check = check;
    this.status = status;
  }
}

// ---- validators ----

const WG_KEY = /^[A-Za-z0-9+/]{43}=$/;
const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
const IPV6 = /^[0-9A-Fa-f:]{2,39}$/;
const ENDPOINT = /^[A-Za-z0-9.-]{1,253}:(\d{1,5})$/;
const PACKAGE = /^[A-Za-z][A-Za-z0-9_]*(\.[A-Za-z][A-Za-z0-9_]*)+$/;
const DEVICE_ID = /^[A-Za-z0-9]{32}$/;

export function isWgKey(v: unknown): v is string {
  return typeof v === "string" && WG_KEY.test(v);
}
export function isIPv4(v: unknown): v is string {
  if (typeof v !== "string") return false;
  const m = IPV4.exec(v);
  return m !== null && m.slice(1).every((g) => Number(g) <= 255);
}
export function isIPv6(v: unknown): v is string {
  return typeof v === "string" && IPV6.test(v) && v.includes(":");
}
export function isEndpoint(v: unknown): v is string {
  if (typeof v !== "string") return false;
  const m = ENDPOINT.exec(v);
  const port = m ? Number(m[1]) : 0;
  return port >= 1 && port <= 65535;
}
export function isPackageName(v: unknown): v is string {
  return typeof v === "string" && PACKAGE.test(v);
}
export function isDeviceId(v: unknown): v is string {
  return typeof v === "string" && DEVICE_ID.test(v);
}

// ---- reading answer values ----

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A finite JSON number, or a non-blank text that converts as a whole; null otherwise. */
export function readNumber(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

const ISO_DATE_TIME =
  /^\d{4}-\d{2}-\d{2}(?:T\d{2}:\d{2}(?::\d{2})?(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})?)?$/i;

/** An ISO 8601 date-time text as milliseconds since the epoch, fractional seconds dropped. */
export function readDate(value: unknown): number | null {
  if (typeof value !== "string") return null;
  const text = value.trim().replace(/\.\d+/, "");
  if (text === "" || !ISO_DATE_TIME.test(text)) return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

// ---- session record ----

export interface SessionRecord {
  quota: number | null;
  used: number;
  blocked: boolean;
  expiresAt: number | null;
  deviceCount: number | null;
  devicesMax: number | null;
  privateKey: string;
  address: string;
  address6: string;
  serverPublic: string;
  endpoint: string;
  protocols: Record<string, string>;
  maintenance: string[];
  maintenanceNote: string | null;
  announcement: string | null;
}

/** A tunnel field: empty when absent or not text; the whole answer is refused when it fails its check. */
function tunnelField(value: unknown, valid: (v: string) => boolean): string {
  if (typeof value !== "string" || value === "") return "";
  if (!valid(value)) throw new KestrunApiError("server", 200);
  return value;
}

function textMembers(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isRecord(value)) return out;
  for (const [k, v] of Object.entries(value)) if (typeof v === "string") out[k] = v;
  return out;
}

function maintenanceList(value: unknown): string[] {
  if (Array.isArray(value)) return value.filter((v): v is string => typeof v === "string");
  if (isRecord(value)) return Object.keys(value).filter((k) => value[k] === true);
  return [];
}

function announcementText(value: unknown): string | null {
  if (!isRecord(value) || value.on !== true || typeof value.text !== "string") return null;
  const text = value.text.trim();
  return text === "" ? null : text;
}

export function parseSession(json: Record<string, unknown>): SessionRecord {
  return {
    quota: readNumber(json.quota),
    used: readNumber(json.used) ?? 0,
    blocked: json.blocked === true,
    expiresAt: readDate(json.expiresAt),
    deviceCount: readNumber(json.devices),
    devicesMax: readNumber(json.devicesMax),
    privateKey: tunnelField(json.privateKey, isWgKey),
    address: tunnelField(json.address, isIPv4),
    address6: tunnelField(json.address6, isIPv6),
    serverPublic: tunnelField(json.serverPublic, isWgKey),
    endpoint: tunnelField(json.endpoint, isEndpoint),
    protocols: textMembers(json.protocols),
    maintenance: maintenanceList(json.maintenance),
    maintenanceNote:
      typeof json.maintenanceNote === "string" && json.maintenanceNote !== ""
        ? json.maintenanceNote
        : null,
    announcement: announcementText(json.announcement),
  };
}

// ---- device list ----

export interface DeviceList {
  devices: DeviceRecord[];
  max: number | null;
}

export function parseDeviceList(json: Record<string, unknown>, ownDeviceId: string): DeviceList {
  const items = Array.isArray(json.devices) ? json.devices : [];
  const devices: DeviceRecord[] = [];
  for (const item of items) {
    if (!isRecord(item) || typeof item.id !== "string" || item.id === "") continue;
    devices.push({
      id: item.id,
      name: typeof item.name === "string" ? item.name : "",
      addedAt: readDate(item.at),
      isCurrent: item.id === ownDeviceId,
    });
  }
  return { devices, max: readNumber(json.max) };
}

// ---- requests ----

/**
 * Fetches with a time limit on the answer's headers; the body is read afterwards without one.
 * Any transport failure or the abort comes back as null.
 */
async function fetchWithLimit(
  url: string,
  init: RequestInit,
  limitMs: number,
): Promise<Response | null> {
  const env = getEnv();
  const controller = new AbortController();
  const timer = env.setTimeout(() => controller.abort(), limitMs);
  try {
    return await env.fetch(url, { ...init, cache: "no-store", signal: controller.signal });
  } catch {
    return null;
  } finally {
    env.clearTimeout(timer);
  }
}

async function readJson(res: Response): Promise<unknown> {
  try {
    return JSON.parse(await res.text()) as unknown;
  } catch {
    return undefined;
  }
}

export function failureFor(status: number, error: string): ApiFailure {
  switch (status) {
    case 404:
      return "unknown";
    case 403:
      return error === "device" ? "deviceLimit" : error === "expired" ? "expired" : "blocked";
    case 409:
      return error === "limit" ? "deviceLimit" : "server";
    case 429:
      return "rateLimited";
    case 500:
      return error === "peer" ? "peer" : "server";
    default:
      return "server";
  }
}

interface KeyedRequest {
  method: "GET" | "POST" | "DELETE";
  path: string;
  key: string;
  deviceId: string;
  query?: Record<string, string>;
  body?: Record<string, unknown>;
}

async function keyed(req: KeyedRequest): Promise<Record<string, unknown>> {
  const query = req.query ? `?${new URLSearchParams(req.query).toString()}` : "";
  const headers: Record<string, string> = {
    Accept: "application/json",
    "X-Kestrun-Key": req.key,
    "X-Device": req.deviceId,
  };
  if (req.body) headers["Content-Type"] = "application/json";
  const res = await fetchWithLimit(
    `${API_BASE}${req.path}${query}`,
    { method: req.method, headers, body: req.body ? JSON.stringify(req.body) : undefined },
    REQUEST_TIMEOUT_MS,
  );
  if (!res) throw new KestrunApiError("network", 0);
  const json = await readJson(res);
  if (res.status !== 200) {
    const error = isRecord(json) && typeof json.error === "string" ? json.error : "";
    throw new KestrunApiError(failureFor(res.status, error), res.status);
  }
  if (!isRecord(json)) throw new KestrunApiError("server", 200);
  return json;
}

export async function session(key: string, deviceId: string): Promise<SessionRecord> {
  return parseSession(await keyed({ method: "GET", path: "/session", key, deviceId }));
}

export async function usage(key: string, deviceId: string): Promise<SessionRecord> {
  return parseSession(await keyed({ method: "GET", path: "/usage", key, deviceId }));
}

export async function devices(key: string, deviceId: string): Promise<DeviceList> {
  return parseDeviceList(await keyed({ method: "GET", path: "/devices", key, deviceId }), deviceId);
}

export async function registerDevice(
  key: string,
  deviceId: string,
  name: string,
): Promise<DeviceList> {
  const json = await keyed({
    method: "POST",
    path: "/device",
    key,
    deviceId,
    body: { id: deviceId, name },
  });
  return parseDeviceList(json, deviceId);
}

export async function removeDevice(key: string, deviceId: string, id: string): Promise<DeviceList> {
  const json = await keyed({ method: "DELETE", path: "/device", key, deviceId, query: { id } });
  return parseDeviceList(json, deviceId);
}

/** This machine's public address as the public resolver sees it, or null; never fails. */
export async function readPublicIp(): Promise<string | null> {
  const res = await fetchWithLimit(PUBLIC_IP_URL, { method: "GET" }, PUBLIC_IP_TIMEOUT_MS);
  if (!res) return null;
  try {
    const text = await res.text();
    const at = text.indexOf("ip=");
    if (at < 0) return null;
    const rest = text.slice(at + 3);
    const end = rest.indexOf("\n");
    const ip = (end < 0 ? rest : rest.slice(0, end)).trim();
    return ip === "" ? null : ip;
  } catch {
    return null;
  }
}

/** GET under the API base without key headers: the release endpoints share the rules above. */
export async function getPublic(pathAndQuery: string): Promise<{ status: number; json: unknown }> {
  const res = await fetchWithLimit(
    `${API_BASE}${pathAndQuery}`,
    { method: "GET", headers: { Accept: "application/json" } },
    REQUEST_TIMEOUT_MS,
  );
  if (!res) throw new KestrunApiError("network", 0);
  return { status: res.status, json: await readJson(res) };
}
