import {
  activateKey,
  backToKeyEntry,
  chooseOnboardingExit,
  continueAfterPermission,
  finishFirstDestination,
  removeLimitSelectionAndContinue,
  selectLimitDevice,
} from "./activation";
import { loadDeviceName, setKeyField } from "./keys";
import { getState, getMemory, setState } from "./store";
import {
  advance,
  flush,
  installTestEnv,
  sessionBody,
  storedPrefs,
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
    getMemory().prefs.onboarded = true;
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
      notice: { key: "x.keyStoreFail" },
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
    expect(getState().notice).toEqual(notice ? { key: notice } : null);
    expect(storedPrefs(t).vpnPermSeen).toBe(step === "firstDestination" ? true : undefined);
  });

  it("passes the permission step in a plain browser, where there is no helper to install", async () => {
    t = installTestEnv({ desktop: false });
    setState({ activateStep: "permission" });
    await continueAfterPermission();
    expect(getState()).toMatchObject({
      activateStep: "firstDestination",
      permissionNeeded: false,
      notice: null,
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
    getMemory().privateKey = WG_PRIVATE;
    t.shell.simulateTunnel();
    const p = finishFirstDestination();
    await advance(10);
    await p;
    expect(getState().activateStep).toBe("none");
    expect(t.shell.count("tunnel_connect")).toBe(1);
  });
});
