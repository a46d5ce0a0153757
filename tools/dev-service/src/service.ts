import { createHash } from "node:crypto";
import { DEMO_KEYS, PLANS, type DemoKind } from "./keys.ts";
import type { Profile } from "./profile.ts";
import { apiPlaceEndpoint, type ProxyUser, type World } from "./world.ts";

/** One HTTP answer before it is written: a status and a JSON body (none when undefined). */
export interface Answer {
  status: number;
  body?: unknown;
  headers?: Record<string, string>;
}

interface Device {
  id: string;
  name: string;
  at: number;
  /** Index into the world's WireGuard peers, once this device asked for a session. */
  peer: number | null;
}

interface Account {
  kind: DemoKind;
  key: string;
  quota: number | null;
  used: number;
  expiresAt: number | null;
  blocked: boolean;
  rateLimited: boolean;
  devicesMax: number;
  devices: Device[];
}

/** Extra fields every session answer carries; tests set them through the admin endpoint. */
export interface SessionExtras {
  maintenance: unknown;
  maintenanceNote: string | null;
  announcement: { on: boolean; text: string };
}

export const DESKTOP_RELEASE = { version: "0.1.0", versionCode: 1 };
const NAME_LIMIT = 80;

const DEVICE_ID = /^[A-Za-z0-9]{32}$/;

export function isDeviceId(text: unknown): text is string {
  return typeof text === "string" && DEVICE_ID.test(text);
}

/** The service's date form: ISO 8601 with microseconds, as many back ends write it. */
export function isoDate(ms: number): string {
  return new Date(ms).toISOString().replace(/\.(\d{3})Z$/, ".$1000Z");
}

function fail(status: number, error: string, headers?: Record<string, string>): Answer {
  return { status, body: { error }, headers };
}

function seededDeviceId(key: string, index: number): string {
  return createHash("sha256").update(`${key}/${index}`).digest("hex").slice(0, 32);
}

function defaultExtras(): SessionExtras {
  return {
    maintenance: [],
    maintenanceNote: null,
    announcement: { on: false, text: "" },
  };
}

export class Service {
  private accounts = new Map<string, Account>();
  private extras = defaultExtras();
  private readonly started: number;

  constructor(
    private readonly world: World,
    private readonly users: Record<DemoKind, ProxyUser>,
    private readonly profile: Profile,
    private readonly now: () => number = Date.now,
  ) {
    this.started = now();
    this.reset();
  }

  /** Back to the accounts and devices of the start; the tunnel parameters stay. */
  reset(): void {
    this.accounts.clear();
    this.extras = defaultExtras();
    for (const kind of Object.keys(DEMO_KEYS) as DemoKind[]) {
      const plan = PLANS[kind];
      const key = DEMO_KEYS[kind];
      this.accounts.set(key, {
        kind,
        key,
        quota: plan.quota,
        used: plan.used,
        expiresAt: plan.expiresInMs === null ? null : this.started + plan.expiresInMs,
        blocked: plan.blocked,
        rateLimited: plan.rateLimited,
        devicesMax: plan.devicesMax,
        devices: plan.devices.map((d, i) => ({
          id: seededDeviceId(key, i),
          name: d.name,
          at: this.started - d.ageMs,
          peer: null,
        })),
      });
    }
  }

  setExtras(patch: Partial<SessionExtras>): void {
    this.extras = { ...this.extras, ...patch };
  }

  /** The key and device checks shared by every keyed request. */
  private gate(key: string | undefined, device: string | undefined): Account | Answer {
    const account = key ? this.accounts.get(key) : undefined;
    if (!account) return fail(404, "unknown");
    if (account.rateLimited) return fail(429, "rate", { "Retry-After": "60" });
    if (!isDeviceId(device)) return fail(400, "device-id");
    return account;
  }

  /** `/session` attaches the device when the key has room; `/usage` only reports. */
  session(key: string | undefined, device: string | undefined, attach: boolean): Answer {
    const account = this.gate(key, device);
    if ("status" in account) return account;
    if (account.blocked) return fail(403, "blocked");
    if (account.expiresAt !== null && account.expiresAt <= this.now()) return fail(403, "expired");
    let current = account.devices.find((d) => d.id === device);
    if (attach) {
      if (!current && account.devices.length >= account.devicesMax) return fail(403, "device");
      if (!current || current.peer === null) {
        const peer = this.freePeer();
        if (peer === null) return fail(500, "peer");
        if (!current) {
          current = { id: device as string, name: "", at: this.now(), peer };
          account.devices.push(current);
        }
        current.peer = peer;
      }
    }
    return {
      status: 200,
      body: this.sessionBody(account, current?.peer ?? null),
    };
  }

  devices(key: string | undefined, device: string | undefined): Answer {
    const account = this.gate(key, device);
    if ("status" in account) return account;
    return { status: 200, body: this.deviceList(account) };
  }

  register(key: string | undefined, device: string | undefined, body: unknown): Answer {
    const account = this.gate(key, device);
    if ("status" in account) return account;
    const fields =
      typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
    if (!isDeviceId(fields.id)) return fail(400, "device-id");
    const name = typeof fields.name === "string" ? fields.name.trim().slice(0, NAME_LIMIT) : "";
    const existing = account.devices.find((d) => d.id === fields.id);
    if (existing) {
      if (name) existing.name = name;
    } else {
      if (account.devices.length >= account.devicesMax) return fail(409, "limit");
      account.devices.push({ id: fields.id, name, at: this.now(), peer: null });
    }
    return { status: 200, body: this.deviceList(account) };
  }

  remove(key: string | undefined, device: string | undefined, id: string | null): Answer {
    const account = this.gate(key, device);
    if ("status" in account) return account;
    if (!id) return fail(400, "id");
    // Removing a device that is already gone is not an error: the list is what the caller wants.
    account.devices = account.devices.filter((d) => d.id !== id);
    return { status: 200, body: this.deviceList(account) };
  }

  releases(platform: string | null): Answer {
    if (!platform) return fail(400, "platform");
    const file: Record<string, string> = {
      linux: "kestrun-0.1.0-x86_64.AppImage",
      windows: "kestrun-0.1.0-setup.exe",
      macos: "kestrun-0.1.0.dmg",
    };
    const name = Object.hasOwn(file, platform) ? file[platform] : undefined;
    const releases = name
      ? [{ ...DESKTOP_RELEASE, url: this.downloadUrl(`${platform}/${name}`) }]
      : [];
    return { status: 200, body: { releases } };
  }

  version(): Answer {
    return {
      status: 200,
      body: {
        ...DESKTOP_RELEASE,
        ipaVersionCode: null,
        ipa: null,
        apk: this.downloadUrl("linux/kestrun-0.1.0-x86_64.AppImage"),
      },
    };
  }

  private downloadUrl(path: string): string {
    return `https://${this.profile.downloadHost}/downloads/${path}`;
  }

  private freePeer(): number | null {
    const taken = new Set<number>();
    for (const a of this.accounts.values())
      for (const d of a.devices) if (d.peer !== null) taken.add(d.peer);
    for (let i = 0; i < this.world.wireguard.peers.length; i++) if (!taken.has(i)) return i;
    return null;
  }

  private deviceList(account: Account): unknown {
    return {
      devices: account.devices.map((d) => ({
        id: d.id,
        name: d.name,
        at: isoDate(d.at),
      })),
      max: account.devicesMax,
    };
  }

  private sessionBody(account: Account, peerIndex: number | null): unknown {
    const peer = peerIndex === null ? undefined : this.world.wireguard.peers[peerIndex];
    const endpoint = apiPlaceEndpoint(this.world);
    const links = this.world.links[this.users[account.kind].key] ?? {};
    return {
      quota: account.quota,
      used: account.used,
      blocked: account.blocked,
      expiresAt: account.expiresAt === null ? null : isoDate(account.expiresAt),
      devices: account.devices.length,
      devicesMax: account.devicesMax,
      // A device without a peer (a usage read before any session) gets no tunnel fields.
      privateKey: peer?.private_key ?? "",
      address: peer?.address ?? "",
      address6: peer?.address6 ?? "",
      serverPublic: peer ? this.world.wireguard.public_key : "",
      endpoint: peer ? endpoint : "",
      protocols: { wireguard: endpoint, ...links },
      maintenance: this.extras.maintenance,
      maintenanceNote: this.extras.maintenanceNote,
      announcement: this.extras.announcement,
    };
  }
}
