// @vitest-environment node
// Activation and the session refresh against the running dev service, over real HTTPS.
import { signOut } from "./account";
import { activateKey } from "./activation";
import { refreshUsage } from "./status";
import { setKeyField } from "./keys";
import { getState, getMemory } from "./store";
import { storedPrefs } from "./testing";
import { realServiceForFile } from "./testing/devService";

const ctx = realServiceForFile();

async function activate(key: string): Promise<void> {
  setKeyField(key);
  await activateKey();
}

describe("against the dev service", () => {
  it("activates a valid key, registers this device and keeps the tunnel parameters", async () => {
    await activate(ctx.svc.keys.valid.toLowerCase().replace(/-/g, " "));
    const s = getState();
    expect(s).toMatchObject({
      activateStep: "permission",
      accessKey: ctx.svc.keys.valid,
      quotaKnown: true,
    });
    expect(s.quotaBytes).toBeGreaterThan(0);
    expect(s.expiresAt).toBeGreaterThan(Date.now());
    expect(s.devices.some((d) => d.isCurrent && d.id === getMemory().deviceId)).toBe(true);
    expect(ctx.t.shell.secrets.get("accessKey")).toBe(ctx.svc.keys.valid);
    expect(getMemory().privateKey).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(storedPrefs(ctx.t)).toMatchObject({ onboarded: true });
    expect(storedPrefs(ctx.t).tunnelAddress).toMatch(/^\d+\.\d+\.\d+\.\d+$/);
    expect(Object.keys(getMemory().links).length).toBeGreaterThan(0);
  });

  it("refreshes the session and applies what the service now says", async () => {
    await activate(ctx.svc.keys.valid);
    await ctx.svc.admin.setExtras({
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
    await activate(ctx.svc.keys[kind]);
    expect(getState()).toMatchObject({ activateStep: step, activateFailure: failure });
    if (kind === "full") expect(getState().limitDevices.length).toBeGreaterThan(0);
    if (kind === "expired") expect(getState().keyExpired).toBe(true);
  });

  it("a refresh after sign-out applies nothing", async () => {
    await activate(ctx.svc.keys.valid);
    await signOut();
    expect(await refreshUsage()).toBe("unknown");
    expect(getState().quotaKnown).toBe(false);
  });
});
