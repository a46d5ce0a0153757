import {
  devices,
  isDeviceId,
  isEndpoint,
  isIPv4,
  isIPv6,
  isPackageName,
  isWgKey,
  KestrunApiError,
  parseSession,
  readPublicIp,
  registerDevice,
  removeDevice,
  session,
  usage,
} from "./api";
import { API_BASE, PUBLIC_IP_URL } from "./deployment";
import { advance, installTestEnv, type TestEnv } from "./testing";

const KEY = "KST-AAAA-BBBB-CCCC";
const DEV = "0123456789abcdef0123456789abcdef";
const WG = "A".repeat(43) + "=";

let t: TestEnv;
beforeEach(() => {
  vi.useFakeTimers();
  t = installTestEnv();
});
afterEach(() => vi.useRealTimers());

async function failureOf(
  p: Promise<unknown>,
): Promise<{ check: string; status: number; message: string }> {
  try {
    await p;
  } catch (e) {
    expect(e).toBeInstanceOf(KestrunApiError);
    const err = e as KestrunApiError;
    return { check: err.check, status: err.status, message: err.message };
  }
  throw new Error("expected a failure");
}

describe("keyed requests", () => {
  it("sends the key and device headers, no cache, to the API base", async () => {
    t.api.on("GET /session", { body: { used: 1 } });
    await session(KEY, DEV);
    const [req] = t.api.requests;
    expect(req?.url.href).toBe(`${API_BASE}/session`);
    expect(req?.headers).toMatchObject({
      accept: "application/json",
      "x-kestrun-key": KEY,
      "x-device": DEV,
    });
    expect(req?.headers["content-type"]).toBeUndefined();
    expect(req?.cache).toBe("no-store");
  });

  it("posts the device as JSON and deletes by query", async () => {
    t.api.on("POST /device", { body: { devices: [{ id: DEV, name: "me" }], max: 3 } });
    t.api.on("DELETE /device", { body: { devices: [] } });
    const list = await registerDevice(KEY, DEV, "my pc");
    expect(list).toEqual({
      devices: [{ id: DEV, name: "me", addedAt: null, isCurrent: true }],
      max: 3,
    });
    const post = t.api.to("/device")[0];
    expect(post?.headers["content-type"]).toBe("application/json");
    expect(JSON.parse(post?.body ?? "")).toEqual({ id: DEV, name: "my pc" });
    await removeDevice(KEY, DEV, "other id&x");
    expect(t.api.to("/device")[1]?.url.search).toBe("?id=other+id%26x");
  });

  it.each([
    [404, { error: "whatever" }, "unknown"],
    [403, { error: "device" }, "deviceLimit"],
    [403, { error: "expired" }, "expired"],
    [403, undefined, "blocked"],
    [403, { error: "quota" }, "blocked"],
    [409, { error: "limit" }, "deviceLimit"],
    [409, { error: "other" }, "server"],
    [429, undefined, "rateLimited"],
    [500, { error: "peer" }, "peer"],
    [500, "not json", "server"],
    [502, { error: "peer" }, "server"],
    [200, [1, 2], "server"],
    [200, "plain text", "server"],
    [200, undefined, "server"],
  ])("status %s with body %j fails with %s", async (status, body, check) => {
    t.api.on("GET /usage", { status, body });
    expect(await failureOf(usage(KEY, DEV))).toMatchObject({ check, status });
  });

  it("names the failure and status in its message, leaving out status 0", async () => {
    t.api.on("GET /usage", { status: 429 });
    expect((await failureOf(usage(KEY, DEV))).message).toBe("kestrun api: rateLimited (429)");
    t.api.on("GET /usage", { networkError: true });
    expect(await failureOf(usage(KEY, DEV))).toEqual({
      check: "network",
      status: 0,
      message: "kestrun api: network",
    });
  });

  it("gives up with network after 12 s without an answer", async () => {
    t.api.on("GET /devices", { hang: true });
    const p = failureOf(devices(KEY, DEV));
    await advance(11999);
    let settled = false;
    void p.then(() => (settled = true));
    await advance(0);
    expect(settled).toBe(false);
    await advance(1);
    expect(await p).toMatchObject({ check: "network", status: 0 });
  });

  it("lists only device items with a non-empty text id", async () => {
    t.api.on("GET /devices", {
      body: {
        devices: [
          { name: "no id" },
          { id: "", name: "empty" },
          { id: 7 },
          "x",
          { id: "b", name: 5, at: "2026-01-02T03:04:05.123456Z" },
        ],
        max: "4",
      },
    });
    expect(await devices(KEY, DEV)).toEqual({
      devices: [{ id: "b", name: "", addedAt: Date.UTC(2026, 0, 2, 3, 4, 5), isCurrent: false }],
      max: 4,
    });
  });
});

describe("session answers", () => {
  const base = { used: 0 };
  it.each([
    ["quota as text", { quota: "5000000000" }, { quota: 5000000000 }],
    ["quota absent is unlimited", {}, { quota: null }],
    ["quota null is unlimited", { quota: null }, { quota: null }],
    ["quota 0 is 0", { quota: 0 }, { quota: 0 }],
    ["quota of blanks is unlimited", { quota: "  " }, { quota: null }],
    ["used absent is 0", { used: undefined }, { used: 0 }],
    ["blocked only when true", { blocked: "true" }, { blocked: false }],
    [
      "devices count, not a list",
      { devices: [1, 2], devicesMax: "5" },
      { deviceCount: null, devicesMax: 5 },
    ],
    [
      "maintenance object",
      { maintenance: { "fr-1": true, "my-1": false, "id-1": 1 } },
      { maintenance: ["fr-1"] },
    ],
    [
      "maintenance list keeps texts",
      { maintenance: ["my-1", 3, "id-1"] },
      { maintenance: ["my-1", "id-1"] },
    ],
    ["maintenance other", { maintenance: "fr-1" }, { maintenance: [] }],
    ["note empty is null", { maintenanceNote: "" }, { maintenanceNote: null }],
    ["announcement of blanks", { announcement: { on: true, text: "   " } }, { announcement: null }],
    ["announcement off", { announcement: { on: "yes", text: "hi" } }, { announcement: null }],
    [
      "announcement trimmed",
      { announcement: { on: true, text: "  hello " } },
      { announcement: "hello" },
    ],
    [
      "protocols keep texts",
      { protocols: { hysteria2: "h://x", reality: 5 } },
      { protocols: { hysteria2: "h://x" } },
    ],
    ["protocols not an object", { protocols: ["x"] }, { protocols: {} }],
    ["empty private key", { privateKey: "" }, { privateKey: "" }],
    ["private key not text", { privateKey: 5 }, { privateKey: "" }],
    [
      "valid tunnel fields",
      {
        privateKey: WG,
        address: "10.8.0.23",
        address6: "fd00::17",
        serverPublic: WG,
        endpoint: "1.2.3.4:51820",
      },
      {
        privateKey: WG,
        address: "10.8.0.23",
        address6: "fd00::17",
        serverPublic: WG,
        endpoint: "1.2.3.4:51820",
      },
    ],
  ])("%s", (_name, answer, expected) => {
    expect(parseSession({ ...base, ...answer })).toMatchObject(expected);
  });

  it.each([
    ["privateKey", "A".repeat(43)],
    ["address", "10.0.0.256"],
    ["address6", "fd00::g"],
    ["serverPublic", "not a key"],
    ["endpoint", "[::1]:443"],
  ])("refuses the whole answer when %s is malformed", async (field, value) => {
    t.api.on("GET /session", { body: { quota: 1, [field]: value } });
    expect(await failureOf(session(KEY, DEV))).toMatchObject({ check: "server", status: 200 });
  });

  it.each([
    ["2026-03-01T10:20:30.123456Z", Date.UTC(2026, 2, 1, 10, 20, 30)],
    ["2026-03-01T10:20:30Z", Date.UTC(2026, 2, 1, 10, 20, 30)],
    [" 2026-03-01T10:20:30.5+02:00 ", Date.UTC(2026, 2, 1, 8, 20, 30)],
    ["", null],
    ["next tuesday", null],
    ["2026-13-45T99:99:99Z", null],
  ])("reads expiresAt %j", (text, ms) => {
    expect(parseSession({ expiresAt: text }).expiresAt).toBe(ms);
  });
});

describe("validators", () => {
  it.each([
    [isWgKey, WG, true],
    [isWgKey, "A".repeat(43), false],
    [isWgKey, "A".repeat(42) + "-=", false],
    [isIPv4, "255.255.255.255", true],
    [isIPv4, "1.2.3.256", false],
    [isIPv4, "1.2.3", false],
    [isIPv6, "fd66::1", true],
    [isIPv6, "::", true],
    [isIPv6, ":", false],
    [isIPv6, "abcd", false],
    [isEndpoint, "1.2.3.4:443", true],
    [isEndpoint, "vpn.example.com:65535", true],
    [isEndpoint, "host:0", false],
    [isEndpoint, "host:65536", false],
    [isEndpoint, "[fd00::1]:443", false],
    [isEndpoint, "host", false],
    [isPackageName, "com.example.app_2", true],
    [isPackageName, "com", false],
    [isPackageName, "com.1app", false],
    [isPackageName, "com.example app", false],
    [isDeviceId, "a".repeat(32), true],
    [isDeviceId, "a".repeat(31), false],
    [isDeviceId, "-".repeat(32), false],
  ])("%o(%j) is %s", (fn, value, ok) => {
    expect((fn as (v: unknown) => boolean)(value)).toBe(ok);
  });
});

describe("public address", () => {
  it.each([
    ["fl=1\nh=x\nip= 203.0.113.7 \nts=1", "203.0.113.7"],
    ["ip=198.51.100.2", "198.51.100.2"],
    ["fl=1\nh=x", null],
  ])("reads %j as %j", async (body, ip) => {
    t.api.on(`GET ${new URL(PUBLIC_IP_URL).pathname}`, { body });
    expect(await readPublicIp()).toBe(ip);
    expect(t.api.requests[0]?.url.href).toBe(PUBLIC_IP_URL);
  });

  it("gives null on failure and after 8 s without an answer", async () => {
    const path = new URL(PUBLIC_IP_URL).pathname;
    t.api.on(`GET ${path}`, { networkError: true });
    expect(await readPublicIp()).toBeNull();
    t.api.on(`GET ${path}`, { hang: true });
    const p = readPublicIp();
    await advance(8000);
    expect(await p).toBeNull();
  });
});
