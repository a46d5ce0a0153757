import { generateKeyPairSync, randomBytes, randomUUID } from "node:crypto";
import { DEMO_KEYS, type DemoKind } from "./keys.ts";
import type { Place, Profile } from "./profile.ts";

/** Ports of the places' tunnel servers; the share links and endpoints name them. */
export const WIREGUARD_PORT = 443;
export const HYSTERIA2_PORT = 8443;
export const REALITY_PORT = 443;
export const REALITY_FLOW = "xtls-rprx-vision";
/** How many devices can hold a WireGuard peer at once; more gets the "peer" failure. */
export const PEER_POOL = 16;
const TUNNEL_NET = "10.66.0";
const TUNNEL_NET6 = "fd66::";

export interface KeyPair {
  private_key: string;
  public_key: string;
}

export interface WgPeer extends KeyPair {
  address: string;
  address6: string;
  allowed_ips: string[];
}

export interface ProxyUser {
  name: string;
  key: string;
  password: string;
  uuid: string;
}

export interface WorldPlace {
  id: string;
  code: string;
  ipv4: string;
  host: string;
  wireguard: { server: string; port: number };
  hysteria2: { server: string; port: number; sni: string };
  reality: { server: string; port: number; sni: string };
}

/** Everything the service hands out, in the shape the world's servers are configured from. */
export interface World {
  generated_at: string;
  tls: { certificate_path: string; key_path: string; ca_path: string };
  places: WorldPlace[];
  wireguard: {
    listen_port: number;
    mtu: number;
    address: string[];
    private_key: string;
    public_key: string;
    peers: WgPeer[];
  };
  hysteria2: {
    listen_port: number;
    alpn: string[];
    users: { name: string; password: string }[];
  };
  reality: {
    listen_port: number;
    server_name: string;
    handshake: { server: string; server_port: number };
    private_key: string;
    public_key: string;
    short_id: string[];
    users: { name: string; uuid: string; flow: string }[];
  };
  /** The share links of each key, by link name, exactly as the session answer gives them. */
  links: Record<string, Record<string, string>>;
}

function x25519(): { d: Buffer; x: Buffer } {
  const { privateKey, publicKey } = generateKeyPairSync("x25519");
  const d = privateKey.export({ format: "jwk" }).d;
  const x = publicKey.export({ format: "jwk" }).x;
  if (!d || !x) throw new Error("x25519 export failed");
  return { d: Buffer.from(d, "base64url"), x: Buffer.from(x, "base64url") };
}

/** WireGuard's form: standard base64 with padding. */
export function wireguardPair(): KeyPair {
  const { d, x } = x25519();
  return {
    private_key: d.toString("base64"),
    public_key: x.toString("base64"),
  };
}

/** Reality's form: URL-safe base64 without padding. */
export function realityPair(): KeyPair {
  const { d, x } = x25519();
  return {
    private_key: d.toString("base64url"),
    public_key: x.toString("base64url"),
  };
}

/** The link name that the client looks up for an engine at a place. */
export function linkName(engine: "hysteria2" | "reality", code: string): string {
  return code === "id" ? engine : `${engine}@${code}`;
}

export function hysteria2Link(user: ProxyUser, place: WorldPlace): string {
  const { server, port, sni } = place.hysteria2;
  const label = encodeURIComponent(`Kestrun ${place.code.toUpperCase()}`);
  return `hysteria2://${encodeURIComponent(user.password)}@${server}:${port}/?sni=${sni}#${label}`;
}

export function realityLink(user: ProxyUser, place: WorldPlace, world: World): string {
  const { server, port, sni } = place.reality;
  const query = new URLSearchParams({
    encryption: "none",
    flow: REALITY_FLOW,
    security: "reality",
    sni,
    fp: "chrome",
    pbk: world.reality.public_key,
    sid: world.reality.short_id[0] ?? "",
    type: "tcp",
  });
  const label = encodeURIComponent(`Kestrun ${place.code.toUpperCase()} Reality`);
  return `vless://${user.uuid}@${server}:${port}?${query.toString()}#${label}`;
}

export interface WorldOptions {
  profile: Profile;
  tlsDir: string;
  /** Where the Reality inbound forwards handshakes that are not its clients'. */
  handshake?: { server: string; server_port: number };
  now?: Date;
}

export interface GeneratedWorld {
  world: World;
  users: Record<DemoKind, ProxyUser>;
}

function worldPlace(place: Place, realityName: string): WorldPlace {
  return {
    id: `${place.code}-1`,
    code: place.code,
    ipv4: place.ipv4,
    host: place.host,
    wireguard: { server: place.ipv4, port: WIREGUARD_PORT },
    hysteria2: { server: place.ipv4, port: HYSTERIA2_PORT, sni: place.host },
    reality: { server: place.ipv4, port: REALITY_PORT, sni: realityName },
  };
}

/** Makes fresh tunnel parameters: nothing secret is built into the code. */
export function generateWorld(opts: WorldOptions): GeneratedWorld {
  const realityName = `tls.${opts.profile.serviceDomain}`;
  const server = wireguardPair();
  const reality = realityPair();
  const peers: WgPeer[] = Array.from({ length: PEER_POOL }, (_, i) => {
    const host = i + 2;
    return {
      ...wireguardPair(),
      address: `${TUNNEL_NET}.${host}`,
      address6: `${TUNNEL_NET6}${host}`,
      allowed_ips: [`${TUNNEL_NET}.${host}/32`, `${TUNNEL_NET6}${host}/128`],
    };
  });
  const users = Object.fromEntries(
    (Object.keys(DEMO_KEYS) as DemoKind[]).map((kind) => [
      kind,
      {
        name: `demo-${kind}`,
        key: DEMO_KEYS[kind],
        password: randomBytes(18).toString("base64url"),
        uuid: randomUUID(),
      },
    ]),
  ) as Record<DemoKind, ProxyUser>;

  const world: World = {
    generated_at: (opts.now ?? new Date()).toISOString(),
    tls: {
      certificate_path: `${opts.tlsDir}/server.crt`,
      key_path: `${opts.tlsDir}/server.key`,
      ca_path: `${opts.tlsDir}/ca.crt`,
    },
    places: opts.profile.places.map((p) => worldPlace(p, realityName)),
    wireguard: {
      listen_port: WIREGUARD_PORT,
      mtu: 1380,
      address: [`${TUNNEL_NET}.1/24`, `${TUNNEL_NET6}1/64`],
      ...server,
      peers,
    },
    hysteria2: {
      listen_port: HYSTERIA2_PORT,
      alpn: ["h3"],
      users: Object.values(users).map((u) => ({
        name: u.name,
        password: u.password,
      })),
    },
    reality: {
      listen_port: REALITY_PORT,
      server_name: realityName,
      handshake: opts.handshake ?? { server: realityName, server_port: 443 },
      ...reality,
      short_id: [randomBytes(8).toString("hex")],
      users: Object.values(users).map((u) => ({
        name: u.name,
        uuid: u.uuid,
        flow: REALITY_FLOW,
      })),
    },
    links: {},
  };
  for (const user of Object.values(users)) world.links[user.key] = linksFor(user, world);
  return { world, users };
}

export function linksFor(user: ProxyUser, world: World): Record<string, string> {
  const links: Record<string, string> = {};
  for (const place of world.places) {
    links[linkName("hysteria2", place.code)] = hysteria2Link(user, place);
    links[linkName("reality", place.code)] = realityLink(user, place, world);
  }
  return links;
}

/** The WireGuard endpoint the session answer names: the service's own place. */
export function apiPlaceEndpoint(world: World): string {
  const place = world.places.find((p) => p.code === "id") ?? world.places[0];
  if (!place) return "";
  return `${place.wireguard.server}:${place.wireguard.port}`;
}
