import {
  choose,
  setAllowLan,
  setExcludedApps,
  setKillSwitch,
  setOpenAtLogin,
  setProtocol,
} from "./settings";
import { connect, controllerPhase, disconnect } from "./controller";
import { getState, setState } from "./store";
import {
  advance,
  bootAdoptingTunnel,
  bootReturningUser,
  endpointsConnected,
  registerTestEnv,
  storedPrefs,
  type TestEnv,
} from "./testing";

const FR = "198.51.100.1";

let t: TestEnv;

async function ready(prefs: Record<string, unknown> = {}): Promise<void> {
  await bootReturningUser(t, prefs);
}

registerTestEnv((env) => (t = env));

describe("restarts and settings", () => {
  // Which commands a restart sends: with the kill switch on before or after, the new tunnel
  // replaces the old in one connect, so nothing leaves between the two.
  it.each([
    ["off", "allow-LAN changed", false, () => setAllowLan(true), ["disconnect", "connect"]],
    ["off", "kill switch turned on", false, () => setKillSwitch(true), ["connect"]],
    ["on", "kill switch turned off", true, () => setKillSwitch(false), ["connect"]],
    ["on", "allow-LAN changed", true, () => setAllowLan(true), ["connect"]],
    ["off", "place changed", false, () => choose({ id: "id-1" }), ["disconnect", "connect"]],
    ["on", "place changed", true, () => choose({ id: "id-1" }), ["connect"]],
  ] as const)("kill switch %s, %s", async (_before, _change, killSwitch, change, sent) => {
    await ready({ killSwitch });
    await connect();
    await advance(1000);
    expect(getState().link).toBe("on");
    const from = t.shell.calls.length;
    await change();
    const commands = t.shell.calls
      .slice(from)
      .map((c) => c.command)
      .filter((c) => c === "tunnel_connect" || c === "tunnel_disconnect")
      .map((c) => c.replace("tunnel_", ""));
    expect(commands).toEqual(sent);
    const last = t.shell.callsOf("tunnel_connect").at(-1)?.tunnel;
    expect(last).toMatchObject({ kill_switch: getState().settings.killSwitch });
    await advance(1000);
    expect(getState().link).toBe("on");
    expect(controllerPhase()).toBe("up");
  });

  it("the old tunnel's traffic does not mark its replacement as on", async () => {
    await ready({ killSwitch: true });
    await connect();
    await advance(1000);
    // the helper takes three seconds to bring up the new engine
    t.shell.on("tunnel_connect", () => new Promise((r) => setTimeout(() => r(null), 3000)));
    const restart = setAllowLan(true);
    await advance(2500);
    expect(t.shell.tunnel).toBe("up");
    expect(getState().link).toBe("busy");
    await advance(1000);
    await restart;
    await advance(1000);
    expect(getState().link).toBe("on");
  });

  it("a tunnel taken over at start restarts by its stored kill switch", async () => {
    await bootAdoptingTunnel(t, { killSwitch: true });
    await advance(1000);
    expect(getState().link).toBe("on");
    await setKillSwitch(false);
    expect(t.shell.count("tunnel_disconnect")).toBe(0);
    expect(t.shell.count("tunnel_connect")).toBe(1);
    expect(storedPrefs(t).killSwitch).toBe(false);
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
    const restart = setAllowLan(true);
    await advance(500);
    await disconnect();
    await advance(8000);
    await restart;
    expect(t.shell.count("tunnel_connect")).toBe(1);
    expect(getState().link).toBe("off");
    expect(controllerPhase()).toBe("idle");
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
    expect(endpointsConnected(t)).toEqual([FR, "198.51.100.3"]);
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
    expect(endpointsConnected(t)).toEqual([FR, FR]);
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
