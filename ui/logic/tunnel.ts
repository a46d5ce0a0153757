// The helper's tunnel request: the tunnel description the page builds, how it becomes the helper's
// `Tunnel` record, and the coded errors of the tunnel commands.
import { BridgeError, type HelperEngine, type HelperTunnel } from "./bridge";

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

/** The value when it is a plain object, else an empty one. */
export function record(value: unknown): Record<string, unknown> {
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
