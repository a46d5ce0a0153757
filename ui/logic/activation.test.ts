import {
  activateKey,
  backToKeyEntry,
  boot,
  chooseOnboardingExit,
  continueAfterPermission,
  finishFirstDestination,
  refreshUsage,
  removeLimitSelectionAndContinue,
  selectLimitDevice,
  signOut,
  startBack,
  startNext,
  startSkip,
  stopTimers,
} from "./activation";
import { getLang, t as text } from "./i18n";
import { loadDeviceName, setKeyField } from "./keys";
import { PREFS_KEY } from "./persist";
import { getState, memory, setState } from "./store";
import {
  advance,
  answerPings,
  flush,
  installTestEnv,
  sessionBody,
  storedPrefs,
  storeReturningUser,
  TEST_KEY,
  WG_PRIVATE,
  type TestEnv,
} from "./testing";

const DEV_ID = "0123456789abcdef0123456789abcdef";
let t: TestEnv;

beforeEach(() => {
  vi.useFakeTimers();
  t = installTestEnv({ locales: ["fr-CA"] });
  t.shell.secrets.set("deviceId", DEV_ID);
  answerPings(t, { "10.77.2.1": 30, "10.77.2.2": 20, "10.77.2.3": 40 });
});
afterEach(() => {
  stopTimers();
  vi.useRealTimers();
});

/** Runs boot to its end (splash wait included). */
async function booted(): Promise<void> {
  const p = boot();
  await advance(1600);
  await p;
}

describe("boot", () => {
  it("holds the splash 1600 ms, then shows the first welcome page on a first run", async () => {
    t.storage.items.set(PREFS_KEY, JSON.stringify({ autoUpdate: false }));
    const p = boot();
    await advance(1599);
    expect(getState()).toMatchObject({ booted: false, startStep: "splash" });
    await advance(1);
    await p;
    expect(getState()).toMatchObject({
      booted: true,
      startStep: "welcome1",
      accessKey: "",
      permissionNeeded: true,
    });
    expect(t.api.requests).toHaveLength(0);
  });

  it("loads settings, language and place from a stored record, repairing what is invalid", async () => {
    t.storage.items.set(
      PREFS_KEY,
      JSON.stringify({
        protocol: "reality",
        excludedApps: ["com.example.ok", "com.example bad", 7],
        killSwitch: true,
        allowLan: "yes",
        lang: "de",
        exitId: "zz-9",
        fastest: false,
        autoUpdate: false,
        vpnPermSeen: true,
        unknownField: 1,
      }),
    );
    await booted();
    const s = getState();
    expect(s.settings).toMatchObject({
      protocol: "reality",
      excludedApps: ["com.example.ok"],
      killSwitch: true,
      allowLan: true,
    });
    expect(s.lang).toBe("fr");
    expect(getLang()).toBe("fr");
    expect(s.exitId).toBe("my-1"); // no valid place stored: fastest, and the probe found my-1 fastest
    expect(s.fastest).toBe(true);
    expect(s.permissionNeeded).toBe(false);
    expect(storedPrefs(t).unknownField).toBe(1);
    expect(t.shell.callsOf("set_tray_labels")).toHaveLength(1);
  });

  it.each([
    ["hysteria2", "hysteria2"],
    ["reality", "reality"],
    ["openvpn", "wireguard"],
    [undefined, "wireguard"],
  ])("loads a stored protocol %s as %s", async (stored, loaded) => {
    t.storage.items.set(PREFS_KEY, JSON.stringify({ protocol: stored, autoUpdate: false }));
    await booted();
    expect(getState().settings.protocol).toBe(loaded);
  });

  it("goes to key entry for a returning user and refreshes the session", async () => {
    storeReturningUser(t, { exitId: "id-1", fastest: false, lang: "ru" });
    t.api.on("GET /session", { body: sessionBody() });
    await booted();
    expect(getState()).toMatchObject({
      startStep: "enterKey",
      accessKey: TEST_KEY,
      keyField: TEST_KEY,
      exitId: "id-1",
      fastest: false,
      lang: "ru",
      quotaKnown: true,
    });
    expect(memory.privateKey).toBe(WG_PRIVATE);
    expect(t.api.to("/session")[0]?.headers["x-device"]).toBe(DEV_ID);
  });

  it.each([
    [404, {}, { notice: "x.keyBad", activateStep: "none" }],
    [403, { error: "device" }, { notice: "", activateStep: "limit" }],
    [0, {}, { notice: "", activateStep: "none" }],
  ])("with a stored key answered %s %j", async (status, body, expected) => {
    storeReturningUser(t);
    if (status === 0) t.api.on("GET /session", { networkError: true });
    else t.api.on("GET /session", { status, body });
    t.api.on("GET /devices", { body: { devices: [{ id: "other", name: "old pc" }], max: 1 } });
    await booted();
    const s = getState();
    expect(s.notice).toBe(expected.notice ? text(expected.notice) : "");
    expect(s.activateStep).toBe(expected.activateStep);
    expect(s.accessKey).toBe(TEST_KEY);
    if (expected.activateStep === "limit")
      expect(s.limitDevices.map((d) => d.id)).toEqual(["other"]);
  });

  it("connects at start with auto-connect and a stored key", async () => {
    storeReturningUser(t, { autoConnect: true });
    t.shell.simulateTunnel();
    t.api.on("GET /session", { body: sessionBody() });
    await booted();
    expect(t.shell.count("tunnel_connect")).toBe(1);
    await advance(1500);
    expect(getState().link).toBe("on");
  });

  it("adopts a tunnel that is already up", async () => {
    storeReturningUser(t);
    t.api.on("GET /session", { body: sessionBody() });
    t.shell.simulateTunnel();
    t.shell.setTunnelState("up", false);
    await booted();
    await advance(1000);
    expect(getState().link).toBe("on");
    expect(t.shell.count("tunnel_connect")).toBe(0);
  });

  it("runs once", async () => {
    t.storage.items.set(PREFS_KEY, JSON.stringify({ autoUpdate: false }));
    await booted();
    const p = boot();
    await advance(1600);
    await p;
    expect(t.shell.callsOf("set_tray_labels")).toHaveLength(1);
  });

  it("runs the update check at start unless switched off", async () => {
    t.api.on("GET /releases", { status: 503 });
    await booted();
    expect(t.api.to("/releases")).toHaveLength(1);
    expect(getState().updateStatusKey).toBe("");
  });

  it("refreshes the key's status every 60 s while a key is present", async () => {
    storeReturningUser(t);
    t.api.on("GET /session", { body: sessionBody() });
    t.api.on("GET /usage", { body: sessionBody({ used: 5 }) });
    await booted();
    await advance(60000);
    expect(t.api.to("/usage")).toHaveLength(1);
    expect(getState().usedBytes).toBe(5);
    setState({ accessKey: "" });
    await advance(60000);
    expect(t.api.to("/usage")).toHaveLength(1);
  });
});

describe("start pages", () => {
  it("walks forward, back and skips", () => {
    expect(startBack()).toBe(false);
    const seen: string[] = [];
    for (let i = 0; i < 5; i++) {
      startNext();
      seen.push(getState().startStep);
    }
    expect(seen).toEqual(["welcome1", "welcome2", "welcome3", "enterKey", "enterKey"]);
    expect(startBack()).toBe(true);
    expect(getState().startStep).toBe("welcome3");
    startBack();
    startBack();
    expect(getState().startStep).toBe("welcome1");
    expect(startBack()).toBe(false);
    startSkip();
    expect(getState().startStep).toBe("enterKey");
  });
});

describe("activation", () => {
  async function activate(typed: string): Promise<void> {
    setKeyField(typed);
    const p = activateKey();
    await advance(700);
    await p;
  }

  it("refuses a key of the wrong format without asking the service", async () => {
    await activate("kst-ab12-cd34");
    expect(getState()).toMatchObject({
      keyField: "KST-AB12-CD34",
      activateFailure: "badFormat",
      activateStep: "invalid",
      accessKey: "",
    });
    expect(t.api.requests).toHaveLength(0);
  });

  it("does nothing for an empty field", async () => {
    await activate("   ");
    expect(getState().activateStep).toBe("none");
  });

  it("accepts a key on a first run: stores it, registers the device, asks for permission", async () => {
    t.api.on("GET /session", { body: sessionBody() });
    t.api.on("POST /device", { body: { devices: [{ id: DEV_ID, name: "test-pc" }], max: 3 } });
    await loadDeviceName();
    setKeyField("ab12 cd34 ef56");
    const p = activateKey();
    await flush();
    expect(getState()).toMatchObject({
      activateStep: "checking",
      keyBusy: true,
      accessKey: TEST_KEY,
    });
    await advance(699);
    expect(getState().activateStep).toBe("checking");
    await advance(1);
    await p;
    expect(getState()).toMatchObject({
      activateStep: "permission",
      keyBusy: false,
      quotaKnown: true,
      deviceCount: 1,
    });
    expect(getState().devices[0]).toMatchObject({ id: DEV_ID, isCurrent: true });
    expect(t.shell.secrets.get("accessKey")).toBe(TEST_KEY);
    expect(storedPrefs(t)).toMatchObject({ onboarded: true, tunnelAddress: "10.8.0.23" });
    expect(JSON.parse(t.api.to("/device")[0]?.body ?? "")).toEqual({ id: DEV_ID, name: "test-pc" });
  });

  it("goes straight back to the main area for a user onboarded before", async () => {
    memory.prefs.onboarded = true;
    t.api.on("GET /session", { body: sessionBody() });
    await activate(TEST_KEY);
    expect(getState().activateStep).toBe("none");
  });

  it("skips the permission step when it was passed before", async () => {
    setState({ permissionNeeded: false });
    t.api.on("GET /session", { body: sessionBody() });
    await activate(TEST_KEY);
    expect(getState().activateStep).toBe("firstDestination");
  });

  it("still accepts the key when the keyring refuses it, with a notice", async () => {
    t.shell.fail("secret_set");
    t.api.on("GET /session", { body: sessionBody() });
    await activate(TEST_KEY);
    expect(getState()).toMatchObject({
      activateStep: "permission",
      notice: text("x.keyStoreFail"),
      accessKey: TEST_KEY,
    });
  });

  it("keeps an expired key without registering the device", async () => {
    t.api.on("GET /session", { status: 403, body: { error: "expired" } });
    await activate(TEST_KEY);
    expect(getState()).toMatchObject({
      activateStep: "none",
      keyExpired: true,
      accessKey: TEST_KEY,
    });
    expect(t.shell.secrets.get("accessKey")).toBe(TEST_KEY);
    expect(t.api.to("/device")).toHaveLength(0);
    expect(storedPrefs(t).onboarded).toBe(true);
  });

  it.each([
    [{ status: 404 }, "unknown"],
    [{ status: 403, body: { error: "blocked" } }, "blocked"],
    [{ networkError: true }, "network"],
    [{ status: 429 }, "rateLimited"],
    [{ status: 500, body: { error: "peer" } }, "peer"],
  ])("ends in the failure page for %j", async (reply, failure) => {
    t.api.on("GET /session", reply);
    await activate(TEST_KEY);
    expect(getState()).toMatchObject({
      activateStep: "invalid",
      activateFailure: failure,
      accessKey: "",
      keyBusy: false,
    });
    expect(t.shell.secrets.has("accessKey")).toBe(false);
  });

  it("walks the device-limit path: list, remove one, continue to permission", async () => {
    let full = true;
    t.api.on("GET /session", () =>
      full ? { status: 403, body: { error: "device" } } : { body: sessionBody() },
    );
    t.api.on("GET /devices", {
      body: {
        devices: [
          { id: "aaa", name: "old" },
          { id: "bbb", name: "older" },
        ],
        max: 2,
      },
    });
    t.api.on("DELETE /device", (req) => {
      full = false;
      return {
        body: {
          devices: [{ id: req.url.searchParams.get("id") === "aaa" ? "bbb" : "aaa" }],
          max: 2,
        },
      };
    });
    t.api.on("POST /device", { body: { devices: [{ id: "bbb" }, { id: DEV_ID }], max: 2 } });
    await activate(TEST_KEY);
    expect(getState()).toMatchObject({
      activateStep: "limit",
      activateFailure: "deviceLimit",
      accessKey: TEST_KEY,
    });
    expect(getState().limitDevices.map((d) => d.name)).toEqual(["old", "older"]);
    expect(t.shell.secrets.has("accessKey")).toBe(false);

    await removeLimitSelectionAndContinue(); // nothing selected: nothing happens
    expect(t.api.to("/device")).toHaveLength(0);
    selectLimitDevice("aaa");
    await removeLimitSelectionAndContinue();
    expect(t.api.to("/device")[0]?.url.searchParams.get("id")).toBe("aaa");
    expect(getState()).toMatchObject({
      activateStep: "permission",
      limitSelection: null,
      keyBusy: false,
    });
  });

  it("going back from the limit step keeps the key in use but not stored", async () => {
    t.api.on("GET /session", { status: 409, body: { error: "limit" } });
    await activate(TEST_KEY);
    backToKeyEntry();
    expect(getState()).toMatchObject({
      activateStep: "none",
      startStep: "enterKey",
      accessKey: TEST_KEY,
      activateFailure: null,
    });
    expect(t.shell.secrets.has("accessKey")).toBe(false);
  });

  it("shows the last known devices when the list cannot be loaded", async () => {
    setState({ devices: [{ id: "known", name: "", addedAt: null, isCurrent: false }] });
    t.api.on("GET /session", { status: 403, body: { error: "device" } });
    t.api.on("GET /devices", { networkError: true });
    await activate(TEST_KEY);
    expect(getState().limitDevices.map((d) => d.id)).toEqual(["known"]);
  });

  it("ignores a second activation while one runs", async () => {
    t.api.on("GET /session", { body: sessionBody() });
    setKeyField(TEST_KEY);
    const a = activateKey();
    const b = activateKey();
    await advance(700);
    await Promise.all([a, b]);
    expect(t.api.to("/session")).toHaveLength(1);
  });
});

describe("permission and first destination", () => {
  it.each([
    [() => true, "firstDestination", ""],
    [
      () => {
        throw "unsupported";
      },
      "firstDestination",
      "",
    ],
    [() => false, "permission", "x.permDenied"],
    [
      () => {
        throw "permission-denied";
      },
      "permission",
      "x.permDenied",
    ],
  ])("preparing answered (%#)", async (answer, step, notice) => {
    setState({ activateStep: "permission" });
    t.shell.on("tunnel_prepare", answer);
    await continueAfterPermission();
    expect(getState().activateStep).toBe(step);
    expect(getState().notice).toBe(notice ? text(notice) : "");
    expect(storedPrefs(t).vpnPermSeen).toBe(step === "firstDestination" ? true : undefined);
  });

  it("passes the permission step in a plain browser, where there is no helper to install", async () => {
    t = installTestEnv({ desktop: false });
    setState({ activateStep: "permission" });
    await continueAfterPermission();
    expect(getState()).toMatchObject({
      activateStep: "firstDestination",
      permissionNeeded: false,
      notice: "",
    });
    expect(storedPrefs(t).vpnPermSeen).toBe(true);
  });

  it("picks a place or the fastest measured one, then connects", async () => {
    setState({ latency: { "fr-1": 50, "my-1": 10 } });
    await chooseOnboardingExit("id-1");
    expect(getState()).toMatchObject({ onboardingExitId: "id-1", exitId: "id-1", fastest: false });
    await chooseOnboardingExit("nowhere");
    expect(getState()).toMatchObject({ onboardingExitId: null, exitId: "my-1", fastest: true });

    setState({ activateStep: "firstDestination", accessKey: TEST_KEY, latency: {} });
    t.api.on("GET /session", { body: sessionBody() });
    memory.privateKey = WG_PRIVATE;
    t.shell.simulateTunnel();
    const p = finishFirstDestination();
    await advance(10);
    await p;
    expect(getState().activateStep).toBe("none");
    expect(t.shell.count("tunnel_connect")).toBe(1);
  });
});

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
      wireguard: "10.77.2.3:51820",
      other: "x",
      "hysteria2@FR": "y",
    };
    t.api.on("GET /usage", { body: sessionBody({ protocols, endpoint: "" }) });
    expect(await refreshUsage()).toBe("ok");
    expect(JSON.parse(t.shell.secrets.get("proxyLinks") ?? "")).toEqual({
      hysteria2: "hysteria2://a@h.example.com:443",
      "reality@fr": "vless://x",
    });
    expect(memory.prefs.serverEndpoint).toBe("10.77.2.3:51820");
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
    memory.prefs = {
      tunnelAddress: "10.8.0.23",
      serverPublic: sessionBody().serverPublic as string,
    };
    memory.privateKey = WG_PRIVATE;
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
      expect(getState()).toMatchObject({ link: "off", notice: text(notice), ...flags });
      expect(t.shell.count("tunnel_disconnect")).toBe(1);
    },
  );

  it("says the quota is spent when the values held before show it", async () => {
    setState({ link: "on", quotaBytes: 10, usedBytes: 10, quotaUnlimited: false });
    t.api.on("GET /usage", { status: 403 });
    await refreshUsage({ stopIfBlocked: true });
    expect(getState().notice).toBe(text("x.noticeQuota"));
  });
});

describe("sign-out", () => {
  it("forgets the key and the tunnel parameters, keeps settings, place, id and permission", async () => {
    storeReturningUser(t, {
      exitId: "id-1",
      fastest: false,
      serverEndpoint: "10.77.2.3:51820",
      tunnelAddress6: "fd00::1",
      lang: "zh",
    });
    t.shell.secrets.set("proxyLinks", "{}");
    t.api.on("GET /session", { body: sessionBody() });
    await booted();
    await signOut();
    const prefs = storedPrefs(t);
    expect(prefs).toMatchObject({
      onboarded: false,
      vpnPermSeen: true,
      firstConnDone: true,
      exitId: "id-1",
      lang: "zh",
    });
    for (const f of ["tunnelAddress", "tunnelAddress6", "serverPublic", "serverEndpoint"])
      expect(prefs).not.toHaveProperty(f);
    expect([...t.shell.secrets.keys()]).toEqual(["deviceId"]);
    expect(getState()).toMatchObject({
      accessKey: "",
      keyField: "",
      quotaKnown: false,
      startStep: "welcome1",
      link: "off",
      devices: [],
    });
    expect(memory.privateKey).toBe("");
    expect(t.shell.count("tunnel_disconnect")).toBe(2);
    expect(t.api.to("/device")).toHaveLength(0);
  });
});
