import { stopTimers } from "./boot";
import {
  choose,
  setAllowLan,
  setExcludedApps,
  setKillSwitch,
  setOpenAtLogin,
  setProtocol,
} from "./settings";
import { connect, controllerFlags, disconnect } from "./controller";
import { getState, setState } from "./store";
import { advance, bootReturningUser, installTestEnv, storedPrefs, type TestEnv } from "./testing";

const FR = "198.51.100.1";

let t: TestEnv;

async function ready(prefs: Record<string, unknown> = {}): Promise<void> {
  await bootReturningUser(t, prefs);
}

function endpointsConnected(): string[] {
  return t.shell.callsOf("tunnel_connect").map((a) => {
    const engine = (a.tunnel as { engine: { server: string } }).engine;
    return engine.server;
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  t = installTestEnv();
});
afterEach(() => {
  stopTimers();
  vi.useRealTimers();
});

describe("restarts and settings", () => {
  it("restarts a connected tunnel when a setting changes", async () => {
    await ready();
    await connect();
    await advance(1000);
    await setKillSwitch(true);
    expect(t.shell.count("tunnel_disconnect")).toBe(1);
    expect(t.shell.count("tunnel_connect")).toBe(2);
    expect(t.shell.callsOf("tunnel_connect")[1]?.tunnel).toMatchObject({ kill_switch: true });
    await advance(1000);
    expect(getState().link).toBe("on");
    expect(storedPrefs(t).killSwitch).toBe(true);
  });

  it.each([
    ["taking the tunnel down", false],
    ["waiting for a running connect", true],
  ])("a disconnect while a restart is %s is not undone by it", async (_while, midConnect) => {
    await ready();
    await connect();
    await advance(1000);
    expect(getState().link).toBe("on");
    // the helper takes two seconds to stop the engine
    t.shell.on("tunnel_disconnect", () => {
      if (t.shell.tunnel === "up" || t.shell.tunnel === "connecting") {
        t.shell.setTunnelState("disconnecting");
        setTimeout(() => t.shell.setTunnelState("down"), 2000);
      }
      return null;
    });
    if (midConnect) {
      t.shell.on("tunnel_prepare", () => new Promise((r) => setTimeout(() => r(true), 1000)));
      void connect(); // still preparing when the setting changes
    }
    const restart = setKillSwitch(true);
    await advance(500);
    await disconnect();
    await advance(8000);
    await restart;
    expect(t.shell.count("tunnel_connect")).toBe(1);
    expect(getState().link).toBe("off");
    expect(controllerFlags().wantUp).toBe(false);
  });

  it("does not restart for the protocol already set, nor when nothing is wanted", async () => {
    await ready();
    await connect();
    await advance(1000);
    await setProtocol("wireguard");
    expect(t.shell.count("tunnel_disconnect")).toBe(0);
    await disconnect();
    await setAllowLan(false);
    expect(t.shell.count("tunnel_connect")).toBe(1);
    expect(storedPrefs(t).allowLan).toBe(false);
  });

  it("keeps valid, distinct package names only", async () => {
    await ready();
    await setExcludedApps(["com.a.b", "bad name", "com.a.b", "org.c"]);
    expect(getState().settings.excludedApps).toEqual(["com.a.b", "org.c"]);
  });

  it("choosing a place saves it, goes home and restarts a running tunnel", async () => {
    await ready();
    await connect();
    await advance(1000);
    await choose({ id: "id-1" });
    expect(getState()).toMatchObject({ exitId: "id-1", fastest: false });
    expect(endpointsConnected()).toEqual([FR, "198.51.100.3"]);
    await choose({ id: "nowhere" });
    expect(getState().exitId).toBe("id-1");
    setState({ latency: { "my-1": 5 } });
    await choose({ fastestPick: true });
    expect(getState()).toMatchObject({ exitId: "my-1", fastest: true });
    expect(storedPrefs(t)).toMatchObject({ exitId: "my-1", fastest: true });
  });
});

describe("choosing an unknown place", () => {
  it("keeps the place but still saves, goes home and restarts a running tunnel", async () => {
    await ready();
    await connect();
    await advance(1000);
    t.navigations.length = 0;
    await choose({ id: "nowhere" });
    expect(getState()).toMatchObject({ exitId: "fr-1", fastest: false });
    expect(storedPrefs(t)).toMatchObject({ exitId: "fr-1", fastest: false });
    expect(t.navigations).toContain("/");
    expect(endpointsConnected()).toEqual([FR, FR]);
  });
});

describe("start at login", () => {
  it("shows the state the shell reports after a change", async () => {
    t.shell.on("plugin:autostart|is_enabled", () => false);
    t.shell.fail("plugin:autostart|enable", "no folder");
    await setOpenAtLogin(true);
    expect(getState().openAtLogin).toBe(false);
    t.shell.fail("plugin:autostart|is_enabled");
    await setOpenAtLogin(false);
    expect(getState().openAtLogin).toBeNull();
    expect(t.shell.count("plugin:autostart|disable")).toBe(1);
  });
});
