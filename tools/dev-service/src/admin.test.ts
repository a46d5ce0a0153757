import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DEMO_KEYS, httpsRequest, startDevService, type DevService } from "./testing.ts";
import { failureName } from "./testkit.ts";

const DEVICE = "0123456789abcdef0123456789abcdef";

let svc: DevService;
let ca: Buffer;

beforeAll(async () => {
  svc = await startDevService();
  ca = readFileSync(svc.caFile);
});
afterAll(async () => svc?.stop());
beforeEach(async () => svc.admin.reset());

function session(path = "/session", key: string = DEMO_KEYS.valid) {
  return httpsRequest(`${svc.apiBase}${path}`, {
    ca,
    headers: { "X-Kestrun-Key": key, "X-Device": DEVICE },
  });
}

const json = (text: string): unknown => (text ? JSON.parse(text) : undefined);

describe("admin access", () => {
  it.each([
    ["no token", {}],
    ["a wrong token", { Authorization: "Bearer 00" }],
    ["the token without its scheme", { Authorization: "__TOKEN__" }],
  ])("with %s the admin endpoint refuses and changes nothing", async (_n, headers) => {
    const token = readFileSync(join(svc.stateDir, "admin-token"), "utf8").trim();
    const h = Object.fromEntries(
      Object.entries(headers).map(([k, v]) => [k, v.replace("__TOKEN__", token)]),
    );
    const r = await httpsRequest(`${svc.apiBase}/__admin/fail`, {
      ca,
      method: "POST",
      headers: { ...h, "Content-Type": "application/json" },
      body: JSON.stringify({ path: "/session", status: 500 }),
    });
    expect(r.status).toBe(401);
    expect(r.headers["access-control-allow-origin"]).toBeUndefined();
    expect((await session()).status).toBe(200);
  });

  it("the token file is readable by its owner only", async () => {
    const { statSync } = await import("node:fs");
    expect(statSync(join(svc.stateDir, "admin-token")).mode & 0o077).toBe(0);
  });

  it.each([
    [{ status: 500 }, "path"],
    [{ path: "session", status: 500 }, "path"],
    [{ path: "/session", status: 99 }, "status"],
    [{ path: "/session", delayMs: -1 }, "delayMs"],
    [{ path: "/session", status: 500, times: 0 }, "times"],
    [{ path: "/session" }, "no effect"],
  ])("a rule %j is refused naming %s", async (rule, field) => {
    await expect(svc.admin.fail(rule as never)).rejects.toThrow(field);
  });
});

describe("failure injection", () => {
  it.each([
    [403, { error: "expired" }, "expired"],
    [403, { error: "device" }, "deviceLimit"],
    [403, undefined, "blocked"],
    [409, { error: "limit" }, "deviceLimit"],
    [500, { error: "peer" }, "peer"],
    [503, undefined, "server"],
    [429, undefined, "rateLimited"],
  ])("status %i with body %j is answered as given (%s)", async (status, body, outcome) => {
    await svc.admin.fail({ path: "/session", status, body });
    const r = await session();
    expect(r.status).toBe(status);
    expect(json(r.text)).toEqual(body);
    expect(failureName(r.status, json(r.text))).toBe(outcome);
    expect(r.headers["access-control-allow-origin"]).toBe("*");
  });

  it("a rule with times applies that often, then the service answers normally", async () => {
    await svc.admin.fail({
      path: "/session",
      status: 500,
      body: { error: "peer" },
      times: 2,
    });
    expect((await session()).status).toBe(500);
    expect((await session()).status).toBe(500);
    expect((await session()).status).toBe(200);
  });

  it("a rule only touches its path and method", async () => {
    await svc.admin.fail({ path: "/device", method: "delete", status: 500 });
    expect((await session()).status).toBe(200);
    const post = await httpsRequest(`${svc.apiBase}/device`, {
      ca,
      method: "POST",
      headers: {
        "X-Kestrun-Key": DEMO_KEYS.valid,
        "X-Device": DEVICE,
        "Content-Type": "application/json",
      },
      body: JSON.stringify({ id: DEVICE, name: "PC" }),
    });
    expect(post.status).toBe(200);
    const del = await httpsRequest(`${svc.apiBase}/device?id=${DEVICE}`, {
      ca,
      method: "DELETE",
      headers: { "X-Kestrun-Key": DEMO_KEYS.valid, "X-Device": DEVICE },
    });
    expect(del.status).toBe(500);
  });

  it("a malformed body is sent as it is", async () => {
    await svc.admin.fail({
      path: "/session",
      status: 200,
      rawBody: '{"quota": 5',
    });
    const r = await session();
    expect(r.status).toBe(200);
    expect(r.text).toBe('{"quota": 5');
    expect(() => JSON.parse(r.text)).toThrow();
  });

  it("a delay holds the normal answer back at least that long", async () => {
    await svc.admin.fail({ path: "/version.json", delayMs: 1500 });
    const start = Date.now();
    const r = await httpsRequest(`${svc.apiBase}/version.json`, { ca });
    expect(Date.now() - start).toBeGreaterThanOrEqual(1400);
    expect(r.status).toBe(200);
    expect(json(r.text)).toMatchObject({ versionCode: 1 });
  });

  it("a hang-up closes the connection without an answer", async () => {
    await svc.admin.fail({ path: "/session", hangup: true, times: 1 });
    await expect(session()).rejects.toThrow();
    expect((await session()).status).toBe(200);
  });

  it("a rule on the trace path changes the public-address answer", async () => {
    await svc.admin.fail({ path: "/cdn-cgi/trace", status: 502, times: 1 });
    expect((await httpsRequest(svc.traceUrl, { ca })).status).toBe(502);
    expect((await httpsRequest(svc.traceUrl, { ca })).text).toContain("ip=");
  });

  it("a release list can be replaced for an update test", async () => {
    const releases = [{ versionCode: 7, version: "0.7.0", url: "https://dl.kestrun.test/x" }];
    await svc.admin.fail({
      path: "/releases",
      status: 200,
      body: { releases },
    });
    const r = await httpsRequest(`${svc.apiBase}/releases?platform=linux`, {
      ca,
    });
    expect(json(r.text)).toEqual({ releases });
  });
});

describe("session extras, reset and the request log", () => {
  it("maintenance, its note and an announcement reach every session answer", async () => {
    await svc.admin.setExtras({
      maintenance: { "fr-1": true, "my-1": false },
      maintenanceNote: "Paris servers are being upgraded",
      announcement: { on: true, text: "New place soon" },
    });
    for (const path of ["/session", "/usage"]) {
      const s = json((await session(path)).text) as Record<string, unknown>;
      expect(s.maintenance).toEqual({ "fr-1": true, "my-1": false });
      expect(s.maintenanceNote).toBe("Paris servers are being upgraded");
      expect(s.announcement).toEqual({ on: true, text: "New place soon" });
    }
  });

  it("reset brings back the starting devices, drops rules and keeps the tunnel parameters", async () => {
    const before = json((await session()).text) as Record<string, unknown>;
    await svc.admin.fail({ path: "/devices", status: 500 });
    await svc.admin.reset();
    const list = await httpsRequest(`${svc.apiBase}/devices`, {
      ca,
      headers: { "X-Kestrun-Key": DEMO_KEYS.valid, "X-Device": DEVICE },
    });
    expect(list.status).toBe(200);
    expect(
      (json(list.text) as { devices: { id: string }[] }).devices.map((d) => d.id),
    ).not.toContain(DEVICE);
    const after = json((await session()).text) as Record<string, unknown>;
    expect(after.serverPublic).toBe(before.serverPublic);
    expect(after.protocols).toEqual(before.protocols);
  });

  it("the request log shows what the client sent", async () => {
    await session("/usage");
    await httpsRequest(`${svc.apiBase}/device`, {
      ca,
      method: "POST",
      headers: {
        "X-Kestrun-Key": DEMO_KEYS.valid,
        "X-Device": DEVICE,
        "Content-Type": "application/json",
      },
      body: JSON.stringify({ id: DEVICE, name: "Desk" }),
    });
    const log = await svc.admin.requests();
    expect(log).toEqual([
      expect.objectContaining({
        method: "GET",
        path: "/usage",
        key: DEMO_KEYS.valid,
        device: DEVICE,
      }),
      expect.objectContaining({
        method: "POST",
        path: "/device",
        body: { id: DEVICE, name: "Desk" },
      }),
    ]);
  });
});
