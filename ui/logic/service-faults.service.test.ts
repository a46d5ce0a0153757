// @vitest-environment node
// The dev service failing (5xx, a dropped connection, an answer after the time-out, a body that is
// not JSON) while a key is activated, refreshed or used to connect: nothing throws, the logic names
// the failure, and what was stored before stays as it was.
import { activateKey } from "./activation";
import { REQUEST_TIMEOUT_MS } from "./api";
import { connect } from "./controller";
import { setKeyField } from "./keys";
import { refreshUsage } from "./status";
import { getMemory, getState } from "./store";
import { storedPrefs } from "./testing";
import { realServiceForFile } from "./testing/devService";

const ctx = realServiceForFile();

beforeEach(() => {
  // The request time-out, shortened so that an answer held back 1.5 s comes too late.
  const setTimer = ctx.t.env.setTimeout;
  ctx.t.env.setTimeout = (fn, ms) => setTimer(fn, ms === REQUEST_TIMEOUT_MS ? 400 : ms);
});

const FAULTS = [
  ["a 500 with an error body", { status: 500, body: { error: "server" } }, "server"],
  ["a 503 with no body", { status: 503 }, "server"],
  ["a 200 whose body is not JSON", { status: 200, rawBody: '{"quota": 5' }, "server"],
  ["a dropped connection", { hangup: true }, "network"],
  ["an answer after the time-out", { delayMs: 1500 }, "network"],
] as const;

/** Everything the page keeps about the key: secrets, preferences, and the state it shows. */
function kept() {
  const prefs = storedPrefs(ctx.t);
  const s = getState();
  return {
    secrets: Object.fromEntries(ctx.t.shell.secrets),
    links: getMemory().links,
    prefs: {
      onboarded: prefs.onboarded,
      tunnelAddress: prefs.tunnelAddress,
      serverPublic: prefs.serverPublic,
      serverEndpoint: prefs.serverEndpoint,
    },
    state: {
      accessKey: s.accessKey,
      quotaBytes: s.quotaBytes,
      usedBytes: s.usedBytes,
      expiresAt: s.expiresAt,
    },
  };
}

async function activated(): Promise<ReturnType<typeof kept>> {
  setKeyField(ctx.svc.keys.valid);
  await activateKey();
  expect(getState().activateStep).toBe("permission");
  return kept();
}

describe.each(FAULTS)("the service answering with %s", (_, rule, failure) => {
  it("refuses the activation with that failure, stores no key, and activates once the service is back", async () => {
    await ctx.svc.admin.fail({ path: "/session", times: 20, ...rule });
    setKeyField(ctx.svc.keys.valid);
    await activateKey();
    expect(getState()).toMatchObject({
      activateStep: "invalid",
      activateFailure: failure,
      accessKey: "",
    });
    expect(ctx.t.shell.secrets.has("accessKey")).toBe(false);
    const deviceId = ctx.t.shell.secrets.get("deviceId");
    await ctx.svc.admin.reset();
    await activated();
    expect(ctx.t.shell.secrets.get("deviceId")).toBe(deviceId);
  });

  it("fails a refresh with that failure and keeps the key, its parameters and its figures", async () => {
    const before = await activated();
    await ctx.svc.admin.fail({ path: "/usage", times: 20, ...rule });
    await ctx.svc.admin.fail({ path: "/session", times: 20, ...rule });
    expect(await refreshUsage()).toBe(failure);
    expect(await refreshUsage({ activate: true })).toBe(failure);
    expect(kept()).toEqual(before);
  });

  it("connects with the stored parameters and keeps them", async () => {
    const before = await activated();
    await ctx.svc.admin.fail({ path: "/session", times: 20, ...rule });
    await connect();
    expect(ctx.t.shell.count("tunnel_connect")).toBe(1);
    const engine = (
      ctx.t.shell.callsOf("tunnel_connect")[0]?.tunnel as { engine: Record<string, unknown> }
    ).engine;
    expect(engine).toMatchObject({ engine: "wireguard", address: before.prefs.tunnelAddress });
    expect(getState().link).toBe("busy");
    expect(kept()).toEqual(before);
  });
});
