import { readFileSync } from "node:fs";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { readProfile, REPO_ROOT } from "./profile.ts";
import {
  DEMO_KEYS,
  httpsRequest,
  startDevService,
  UNKNOWN_DEMO_KEY,
  type DevService,
} from "./testing.ts";
import { failureName, isEndpoint, isIPv4, isIPv6, isWgKey, readDate } from "./testkit.ts";

const DEVICE = "0123456789abcdef0123456789abcdef";
const OTHER = "fedcba9876543210fedcba9876543210";
const DAY = 86_400_000;

let svc: DevService;
let ca: Buffer;

beforeAll(async () => {
  svc = await startDevService();
  ca = readFileSync(svc.caFile);
});
afterAll(async () => svc?.stop());
beforeEach(async () => svc.admin.reset());

interface Reply {
  status: number;
  body: unknown;
  headers: Record<string, string | string[] | undefined>;
}

async function call(
  method: string,
  path: string,
  opts: {
    key?: string;
    device?: string;
    body?: string;
    headers?: Record<string, string>;
  } = {},
): Promise<Reply> {
  const headers: Record<string, string> = {
    Accept: "application/json",
    ...opts.headers,
  };
  if (opts.key !== undefined) headers["X-Kestrun-Key"] = opts.key;
  if (opts.device !== undefined) headers["X-Device"] = opts.device;
  if (opts.body !== undefined) headers["Content-Type"] = "application/json";
  const r = await httpsRequest(`${svc.apiBase}${path}`, {
    ca,
    method,
    headers,
    body: opts.body,
  });
  let body: unknown = undefined;
  try {
    body = r.text ? JSON.parse(r.text) : undefined;
  } catch {
    body = r.text;
  }
  return { status: r.status, body, headers: r.headers };
}

type Obj = Record<string, unknown>;

describe("keyed answers for each demo key", () => {
  it.each([
    ["valid", DEMO_KEYS.valid, "ok"],
    ["unlimited", DEMO_KEYS.unlimited, "ok"],
    ["expiring soon", DEMO_KEYS.expiringSoon, "ok"],
    ["expired", DEMO_KEYS.expired, "expired"],
    ["blocked", DEMO_KEYS.blocked, "blocked"],
    ["at its device limit, new device", DEMO_KEYS.full, "deviceLimit"],
    ["rate-limited", DEMO_KEYS.rateLimited, "rateLimited"],
    ["unknown", UNKNOWN_DEMO_KEY, "unknown"],
  ])("%s: /session reads as %s", async (_name, key, outcome) => {
    const r = await call("GET", "/session", { key, device: DEVICE });
    expect(failureName(r.status, r.body)).toBe(outcome);
    if (outcome === "rateLimited") expect(r.headers["retry-after"]).toBe("60");
  });

  it("a missing key header is an unknown key", async () => {
    const r = await call("GET", "/session", { device: DEVICE });
    expect(failureName(r.status, r.body)).toBe("unknown");
  });

  it.each(["", "short", "0123456789abcdef0123456789abcde!", `${DEVICE}0`])(
    "a malformed device id %j is refused without attaching anything",
    async (device) => {
      const r = await call("GET", "/session", { key: DEMO_KEYS.valid, device });
      expect(r.status).toBe(400);
      const list = await call("GET", "/devices", {
        key: DEMO_KEYS.valid,
        device: DEVICE,
      });
      expect((list.body as { devices: unknown[] }).devices).toHaveLength(1);
    },
  );

  it("the valid key's session holds quota, expiry and tunnel fields the client accepts", async () => {
    const before = Date.now();
    const r = await call("GET", "/session", {
      key: DEMO_KEYS.valid,
      device: DEVICE,
    });
    expect(r.status).toBe(200);
    const s = r.body as Obj;
    expect(s.quota).toBe(50 * 1024 ** 3);
    expect(s.used).toBeGreaterThan(0);
    expect(s.used as number).toBeLessThan(s.quota as number);
    expect(s.blocked).toBe(false);
    const expires = readDate(s.expiresAt);
    expect(expires).not.toBeNull();
    expect(expires as number).toBeGreaterThan(before + 29 * DAY);
    expect(s.devices).toBe(2); // the seeded phone and this device
    expect(s.devicesMax).toBe(3);
    expect(isWgKey(s.privateKey)).toBe(true);
    expect(isWgKey(s.serverPublic)).toBe(true);
    expect(isIPv4(s.address)).toBe(true);
    expect(isIPv6(s.address6)).toBe(true);
    expect(isEndpoint(s.endpoint)).toBe(true);
    const idPlace = readProfile().places.find((p) => p.code === "id");
    expect(s.endpoint).toBe(`${idPlace?.ipv4}:443`);
    expect(s.maintenance).toEqual([]);
    expect(s.announcement).toEqual({ on: false, text: "" });
  });

  it("the unlimited key has no quota and no expiry", async () => {
    const s = (
      await call("GET", "/session", {
        key: DEMO_KEYS.unlimited,
        device: DEVICE,
      })
    ).body as Obj;
    expect(s.quota).toBeNull();
    expect(s.expiresAt).toBeNull();
    expect(s.devicesMax).toBe(5);
  });

  it("the expiring key ends about two days from the service's start", async () => {
    const s = (
      await call("GET", "/session", {
        key: DEMO_KEYS.expiringSoon,
        device: DEVICE,
      })
    ).body as Obj;
    const left = (readDate(s.expiresAt) as number) - Date.now();
    expect(left).toBeGreaterThan(1.9 * DAY);
    expect(left).toBeLessThanOrEqual(2 * DAY);
  });

  it("each device of a key gets its own tunnel address and key; a repeat keeps them", async () => {
    const a = (
      await call("GET", "/session", {
        key: DEMO_KEYS.unlimited,
        device: DEVICE,
      })
    ).body as Obj;
    const b = (await call("GET", "/session", { key: DEMO_KEYS.unlimited, device: OTHER }))
      .body as Obj;
    const again = (
      await call("GET", "/session", {
        key: DEMO_KEYS.unlimited,
        device: DEVICE,
      })
    ).body as Obj;
    expect(a.address).not.toBe(b.address);
    expect(a.privateKey).not.toBe(b.privateKey);
    expect(again.address).toBe(a.address);
    expect(again.privateKey).toBe(a.privateKey);
    expect(again.devices).toBe(2);
  });

  it("/usage reports without attaching: no tunnel fields for a new device, links kept", async () => {
    const r = await call("GET", "/usage", {
      key: DEMO_KEYS.full,
      device: DEVICE,
    });
    expect(r.status).toBe(200);
    const s = r.body as Obj;
    expect(s.devices).toBe(3);
    for (const f of ["privateKey", "address", "address6", "serverPublic", "endpoint"])
      expect(s[f]).toBe("");
    expect(Object.keys(s.protocols as Obj)).toContain("hysteria2");
    const again = await call("GET", "/session", {
      key: DEMO_KEYS.full,
      device: DEVICE,
    });
    expect(failureName(again.status, again.body)).toBe("deviceLimit");
  });

  it("/usage of an attached device repeats its tunnel fields", async () => {
    const s = (await call("GET", "/session", { key: DEMO_KEYS.valid, device: DEVICE })).body as Obj;
    const u = (await call("GET", "/usage", { key: DEMO_KEYS.valid, device: DEVICE })).body as Obj;
    expect(u.privateKey).toBe(s.privateKey);
    expect(u.endpoint).toBe(s.endpoint);
    expect(u.protocols).toEqual(s.protocols);
  });

  it.each([
    ["expired", DEMO_KEYS.expired, "expired"],
    ["blocked", DEMO_KEYS.blocked, "blocked"],
    ["rate-limited", DEMO_KEYS.rateLimited, "rateLimited"],
    ["unknown", UNKNOWN_DEMO_KEY, "unknown"],
  ])("/usage of the %s key reads as %s", async (_n, key, outcome) => {
    const r = await call("GET", "/usage", { key, device: DEVICE });
    expect(failureName(r.status, r.body)).toBe(outcome);
  });
});

describe("devices", () => {
  interface DeviceItem {
    id: string;
    name: string;
    at: string;
  }
  const list = (r: Reply): DeviceItem[] => (r.body as { devices: DeviceItem[] }).devices;

  it("a key at its limit lists three devices, refuses a fourth, and admits one after a removal", async () => {
    const key = DEMO_KEYS.full;
    const first = await call("GET", "/devices", { key, device: DEVICE });
    expect(first.status).toBe(200);
    expect((first.body as Obj).max).toBe(3);
    expect(list(first)).toHaveLength(3);
    for (const d of list(first)) {
      expect(d.id).toMatch(/^[0-9a-f]{32}$/);
      expect(d.name).not.toBe("");
      expect(readDate(d.at)).toBeLessThan(Date.now());
    }

    const refused = await call("POST", "/device", {
      key,
      device: DEVICE,
      body: JSON.stringify({ id: DEVICE, name: "New PC" }),
    });
    expect(failureName(refused.status, refused.body)).toBe("deviceLimit");
    expect(refused.status).toBe(409);

    const gone = list(first)[1] as DeviceItem;
    const removed = await call("DELETE", `/device?id=${gone.id}`, {
      key,
      device: DEVICE,
    });
    expect(removed.status).toBe(200);
    expect(list(removed).map((d) => d.id)).toEqual(
      list(first)
        .filter((d) => d !== gone)
        .map((d) => d.id),
    );

    const session = await call("GET", "/session", { key, device: DEVICE });
    expect(session.status).toBe(200);
    expect((session.body as Obj).devices).toBe(3);

    const named = await call("POST", "/device", {
      key,
      device: DEVICE,
      body: JSON.stringify({ id: DEVICE, name: "  New PC  " }),
    });
    expect(named.status).toBe(200);
    const mine = list(named).find((d) => d.id === DEVICE);
    expect(mine?.name).toBe("New PC");
    expect(Math.abs((readDate(mine?.at) as number) - Date.now())).toBeLessThan(60_000);
  });

  it("registering a new device on a key with room adds it, with the name cut to 80 characters", async () => {
    const r = await call("POST", "/device", {
      key: DEMO_KEYS.expiringSoon,
      device: DEVICE,
      body: JSON.stringify({ id: DEVICE, name: "x".repeat(100) }),
    });
    expect(r.status).toBe(200);
    expect(list(r)).toEqual([expect.objectContaining({ id: DEVICE, name: "x".repeat(80) })]);
  });

  it("removing a device that is not there answers the unchanged list", async () => {
    const r = await call("DELETE", `/device?id=${OTHER}`, {
      key: DEMO_KEYS.valid,
      device: DEVICE,
    });
    expect(r.status).toBe(200);
    expect(list(r)).toHaveLength(1);
  });

  it.each([
    ["not JSON", "{nope", 400],
    ["no id", JSON.stringify({ name: "PC" }), 400],
    ["a malformed id", JSON.stringify({ id: "abc", name: "PC" }), 400],
    ["too large", JSON.stringify({ id: DEVICE, name: "x".repeat(70_000) }), 413],
  ])("a registration body that is %s is refused", async (_n, body, status) => {
    const r = await call("POST", "/device", {
      key: DEMO_KEYS.valid,
      device: DEVICE,
      body,
    });
    expect(r.status).toBe(status);
    const after = await call("GET", "/devices", {
      key: DEMO_KEYS.valid,
      device: DEVICE,
    });
    expect(list(after)).toHaveLength(1);
  });

  it("a removal without an id is refused", async () => {
    const r = await call("DELETE", "/device", {
      key: DEMO_KEYS.valid,
      device: DEVICE,
    });
    expect(r.status).toBe(400);
  });

  it("a removed device gives up its tunnel address to the next device", async () => {
    const key = DEMO_KEYS.expiringSoon;
    const a = (await call("GET", "/session", { key, device: DEVICE })).body as Obj;
    await call("DELETE", `/device?id=${DEVICE}`, { key, device: DEVICE });
    const b = (await call("GET", "/session", { key, device: OTHER })).body as Obj;
    expect(b.address).toBe(a.address);
    expect(b.devices).toBe(1);
  });

  it("device operations of an unknown key are refused as unknown", async () => {
    const r = await call("GET", "/devices", {
      key: UNKNOWN_DEMO_KEY,
      device: DEVICE,
    });
    expect(failureName(r.status, r.body)).toBe("unknown");
  });
});

describe("releases and the version document", () => {
  const profile = JSON.parse(readFileSync(`${REPO_ROOT}deploy/profiles/dev.json`, "utf8")) as {
    update_hosts: string[];
  };

  it("lists the current Linux build at an accepted https address", async () => {
    const r = await call("GET", "/releases?platform=linux");
    expect(r.status).toBe(200);
    const releases = (r.body as { releases: Obj[] }).releases;
    expect(releases).toHaveLength(1);
    expect(releases[0]).toMatchObject({ versionCode: 1, version: "0.1.0" });
    const url = new URL(releases[0]?.url as string);
    expect(url.protocol).toBe("https:");
    expect(url.username).toBe("");
    expect(profile.update_hosts).toContain(url.hostname);
  });

  it("an unknown platform has no releases; a missing one is refused", async () => {
    for (const platform of ["beos", "constructor", "__proto__"]) {
      expect((await call("GET", `/releases?platform=${platform}`)).body).toEqual({ releases: [] });
    }
    expect((await call("GET", "/releases")).status).toBe(400);
  });

  it("the version document has the fields the client reads", async () => {
    const r = await call("GET", "/version.json");
    expect(r.status).toBe(200);
    const v = r.body as Obj;
    expect(v).toMatchObject({
      version: "0.1.0",
      versionCode: 1,
      ipaVersionCode: null,
      ipa: null,
    });
    expect(profile.update_hosts).toContain(new URL(v.apk as string).hostname);
  });
});

describe("web page access", () => {
  it("a preflight allows the key headers and every method the client uses", async () => {
    const r = await call("OPTIONS", "/device", {
      headers: {
        Origin: "kestrun://app",
        "Access-Control-Request-Method": "DELETE",
        "Access-Control-Request-Headers": "x-kestrun-key,x-device,content-type",
      },
    });
    expect(r.status).toBe(204);
    expect(r.headers["access-control-allow-origin"]).toBe("*");
    const allowed = String(r.headers["access-control-allow-headers"]).toLowerCase();
    for (const h of ["x-kestrun-key", "x-device", "content-type"]) expect(allowed).toContain(h);
    expect(String(r.headers["access-control-allow-methods"])).toContain("DELETE");
  });

  it("answers, errors included, are readable cross-origin and never cached", async () => {
    for (const r of [
      await call("GET", "/session", { key: DEMO_KEYS.valid, device: DEVICE }),
      await call("GET", "/session", { key: UNKNOWN_DEMO_KEY, device: DEVICE }),
    ]) {
      expect(r.headers["access-control-allow-origin"]).toBe("*");
      expect(r.headers["cache-control"]).toBe("no-store");
    }
  });

  it.each([
    ["/", "Kestrun"],
    ["/commander", "Order a Kestrun Key"],
    ["/compte", "Your account"],
    ["/legal?doc=privacy", "Privacy policy"],
    ["/legal?doc=cgu", "Terms of use"],
    ["/legal?doc=constructor", "Legal"],
  ])("the website path %s has a page", async (path, title) => {
    const r = await httpsRequest(`${svc.apiBase}${path}`, { ca });
    expect(r.status).toBe(200);
    expect(r.headers["content-type"]).toContain("text/html");
    expect(r.text).toContain(`<h1>${title}</h1>`);
  });

  it("an unknown path is a plain 404", async () => {
    expect((await call("GET", "/nothing-here")).status).toBe(404);
  });
});
