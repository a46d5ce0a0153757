// @vitest-environment node
// Activation and the session refresh against the running dev service, over real HTTPS.
import { signOut } from "./account";
import { activateKey } from "./activation";
import { refreshUsage } from "./status";
import { setKeyField } from "./keys";
import { getState, getMemory } from "./store";
import { installTestEnv, storedPrefs, type TestEnv } from "./testing";
import { startRealService, type RunningService } from "./testing/devService";

let svc: RunningService;
let t: TestEnv;

beforeAll(async () => {
  svc = await startRealService();
}, 90_000);
afterAll(async () => {
  await svc?.stop();
});

beforeEach(async () => {
  await svc.admin.reset();
  t = installTestEnv();
  t.env.fetch = svc.fetch;
});

async function activate(key: string): Promise<void> {
  setKeyField(key);
  await activateKey();
}

describe("against the dev service", () => {
  it("activates a valid key, registers this device and keeps the tunnel parameters", async () => {
    await activate(svc.keys.valid.toLowerCase().replace(/-/g, " "));
    const s = getState();
    expect(s).toMatchObject({
      activateStep: "permission",
      accessKey: svc.keys.valid,
      quotaKnown: true,
    });
    expect(s.quotaBytes).toBeGreaterThan(0);
    expect(s.expiresAt).toBeGreaterThan(Date.now());
    expect(s.devices.some((d) => d.isCurrent && d.id === getMemory().deviceId)).toBe(true);
    expect(t.shell.secrets.get("accessKey")).toBe(svc.keys.valid);
    expect(getMemory().privateKey).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(storedPrefs(t)).toMatchObject({ onboarded: true });
    expect(storedPrefs(t).tunnelAddress).toMatch(/^\d+\.\d+\.\d+\.\d+$/);
    expect(Object.keys(getMemory().links).length).toBeGreaterThan(0);
  });

  it("refreshes the session and applies what the service now says", async () => {
    await activate(svc.keys.valid);
    await svc.admin.setExtras({
      maintenance: { "fr-1": true },
      announcement: { on: true, text: "  Planned work tonight " },
    });
    expect(await refreshUsage()).toBe("ok");
    expect(getState()).toMatchObject({
      maintenance: ["fr-1"],
      announcement: "Planned work tonight",
    });
    expect(getState().exitId).not.toBe("fr-1");
  });

  it.each([
    ["unknown", "invalid", "unknown"],
    ["blocked", "invalid", "blocked"],
    ["expired", "none", null],
    ["full", "limit", "deviceLimit"],
  ] as const)("a %s key ends in step %s", async (kind, step, failure) => {
    await activate(svc.keys[kind]);
    expect(getState()).toMatchObject({ activateStep: step, activateFailure: failure });
    if (kind === "full") expect(getState().limitDevices.length).toBeGreaterThan(0);
    if (kind === "expired") expect(getState().keyExpired).toBe(true);
  });

  it("a refresh after sign-out applies nothing", async () => {
    await activate(svc.keys.valid);
    await signOut();
    expect(await refreshUsage()).toBe("unknown");
    expect(getState().quotaKnown).toBe(false);
  });
});
