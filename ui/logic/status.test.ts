import { refreshUsage } from "./status";
import { t as text, noticeText } from "./i18n";
import { getState, getMemory, setState } from "./store";
import {
  advance,
  flush,
  sessionBody,
  storedPrefs,
  TEST_KEY,
  WG_PRIVATE,
  type TestEnv,
  registerFlowEnv,
} from "./testing";

const flowEnv = registerFlowEnv();
let t: TestEnv;
beforeEach(() => (t = flowEnv()));

describe("refresh and session answers", () => {
  beforeEach(() => setState({ accessKey: TEST_KEY }));

  it("drops an answer that arrives after sign-out", async () => {
    let release: () => void = () => undefined;
    t.api.on("GET /usage", () => new Promise((r) => (release = () => r({ body: sessionBody() }))));
    const p = refreshUsage();
    await flush();
    setState({ accessKey: "" });
    release();
    expect(await p).toBe("unknown");
    expect(getState().quotaKnown).toBe(false);
  });

  it("stores the proxy links of the session, and only when they change", async () => {
    const protocols = {
      hysteria2: "hysteria2://a@h.example.com:443",
      "reality@fr": "vless://x",
      wireguard: "198.51.100.3:51820",
      other: "x",
      "hysteria2@FR": "y",
    };
    t.api.on("GET /usage", { body: sessionBody({ protocols, endpoint: "" }) });
    expect(await refreshUsage()).toBe("ok");
    expect(JSON.parse(t.shell.secrets.get("proxyLinks") ?? "")).toEqual({
      hysteria2: "hysteria2://a@h.example.com:443",
      "reality@fr": "vless://x",
    });
    expect(getMemory().prefs.serverEndpoint).toBe("198.51.100.3:51820");
    const writes = t.shell.callsOf("secret_set").filter((a) => a.name === "proxyLinks").length;
    await refreshUsage();
    expect(t.shell.callsOf("secret_set").filter((a) => a.name === "proxyLinks")).toHaveLength(
      writes,
    );
  });

  it("applies quota, expiry and devices, keeping old device figures the answer lacks", async () => {
    setState({ devicesMax: 5, deviceCount: 2 });
    t.api.on("GET /usage", {
      body: { quota: null, used: 7, blocked: true, maintenance: ["my-1", "xx-1"] },
    });
    await refreshUsage();
    expect(getState()).toMatchObject({
      quotaKnown: true,
      quotaUnlimited: true,
      quotaBytes: 0,
      usedBytes: 7,
      quotaBlocked: true,
      expiresAt: null,
      devicesMax: 5,
      deviceCount: 2,
      maintenance: ["my-1"],
    });
  });

  it("moves off a place under maintenance and restarts a connected tunnel", async () => {
    t.shell.simulateTunnel();
    setState({ exitId: "fr-1", fastest: false, link: "on" });
    t.api.on("GET /usage", { body: sessionBody({ maintenance: { "fr-1": true } }) });
    t.api.on("GET /session", { body: sessionBody({ maintenance: { "fr-1": true } }) });
    getMemory().prefs = {
      tunnelAddress: "10.8.0.23",
      serverPublic: sessionBody().serverPublic as string,
    };
    getMemory().privateKey = WG_PRIVATE;
    await refreshUsage();
    await advance(500);
    expect(getState().exitId).toBe("my-1");
    expect(storedPrefs(t).exitId).toBe("my-1");
    expect(t.shell.count("tunnel_disconnect")).toBeGreaterThanOrEqual(1);
    expect(t.shell.count("tunnel_connect")).toBe(1);
  });

  it("keeps the place when every place is under maintenance", async () => {
    setState({ exitId: "my-1" });
    t.api.on("GET /usage", { body: sessionBody({ maintenance: ["fr-1", "my-1", "id-1"] }) });
    await refreshUsage();
    expect(getState().exitId).toBe("my-1");
  });

  it.each([
    [{ status: 403, body: { error: "expired" } }, "x.noticeExpired", { keyExpired: true }],
    [{ status: 403, body: {} }, "x.noticeBlocked", { quotaBlocked: true }],
  ])(
    "stops a connected tunnel when the periodic refresh finds %j",
    async (reply, notice, flags) => {
      t.shell.simulateTunnel();
      setState({ link: "on" });
      t.api.on("GET /usage", reply);
      await refreshUsage({ stopIfBlocked: true });
      expect(getState()).toMatchObject({ link: "off", notice: { key: notice }, ...flags });
      expect(t.shell.count("tunnel_disconnect")).toBe(1);
    },
  );

  it("says the quota is spent when the values held before show it", async () => {
    setState({ link: "on", quotaBytes: 10, usedBytes: 10, quotaUnlimited: false });
    t.api.on("GET /usage", { status: 403 });
    await refreshUsage({ stopIfBlocked: true });
    expect(noticeText(getState().notice)).toBe(text("x.noticeQuota"));
  });
});
