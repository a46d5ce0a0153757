import { boot, startBack, startNext, startSkip } from "./boot";
import { getLang } from "./i18n";
import { PREFS_KEY } from "./persist";
import { getState, getMemory, setState } from "./store";
import {
  advance,
  bootAdoptingTunnel,
  bootToEnd,
  sessionBody,
  storedPrefs,
  storeReturningUser,
  TEST_KEY,
  WG_PRIVATE,
  type TestEnv,
  FLOW_DEVICE_ID,
  registerFlowEnv,
} from "./testing";

const DEV_ID = FLOW_DEVICE_ID;
const flowEnv = registerFlowEnv();
let t: TestEnv;
beforeEach(() => (t = flowEnv()));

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
    await bootToEnd();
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
    await bootToEnd();
    expect(getState().settings.protocol).toBe(loaded);
  });

  it("goes to key entry for a returning user and refreshes the session", async () => {
    storeReturningUser(t, { exitId: "id-1", fastest: false, lang: "ru" });
    t.api.on("GET /session", { body: sessionBody() });
    await bootToEnd();
    expect(getState()).toMatchObject({
      startStep: "enterKey",
      accessKey: TEST_KEY,
      keyField: TEST_KEY,
      exitId: "id-1",
      fastest: false,
      lang: "ru",
      quotaKnown: true,
    });
    expect(getMemory().privateKey).toBe(WG_PRIVATE);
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
    await bootToEnd();
    const s = getState();
    expect(s.notice).toEqual(expected.notice ? { key: expected.notice } : null);
    expect(s.activateStep).toBe(expected.activateStep);
    expect(s.accessKey).toBe(TEST_KEY);
    if (expected.activateStep === "limit")
      expect(s.limitDevices.map((d) => d.id)).toEqual(["other"]);
  });

  it("connects at start with auto-connect and a stored key", async () => {
    storeReturningUser(t, { autoConnect: true });
    t.shell.simulateTunnel();
    t.api.on("GET /session", { body: sessionBody() });
    await bootToEnd();
    expect(t.shell.count("tunnel_connect")).toBe(1);
    await advance(1500);
    expect(getState().link).toBe("on");
  });

  it("adopts a tunnel that is already up", async () => {
    await bootAdoptingTunnel(t);
    await advance(1000);
    expect(getState().link).toBe("on");
    expect(t.shell.count("tunnel_connect")).toBe(0);
  });

  it("runs once", async () => {
    t.storage.items.set(PREFS_KEY, JSON.stringify({ autoUpdate: false }));
    await bootToEnd();
    const p = boot();
    await advance(1600);
    await p;
    expect(t.shell.callsOf("set_tray_labels")).toHaveLength(1);
  });

  it("runs the update check at start unless switched off", async () => {
    t.api.on("GET /releases", { status: 503 });
    await bootToEnd();
    expect(t.api.to("/releases")).toHaveLength(1);
    expect(getState().updateStatusKey).toBe("");
  });

  it("refreshes the key's status every 60 s while a key is present", async () => {
    storeReturningUser(t);
    t.api.on("GET /session", { body: sessionBody() });
    t.api.on("GET /usage", { body: sessionBody({ used: 5 }) });
    await bootToEnd();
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
