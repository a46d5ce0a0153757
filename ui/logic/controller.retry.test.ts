// Failed starts and drops: retries, their limits, and what a disconnect in between leaves.
import { connect, controllerPhase, disconnect, toggleConnection } from "./controller";
import { getState, setState } from "./store";
import { advance, bootReturningUser, registerTestEnv, type TestEnv } from "./testing";

let t: TestEnv;
let sim: { traffic: boolean; rxBytes: number };

async function ready(prefs: Record<string, unknown> = {}): Promise<void> {
  sim = await bootReturningUser(t, prefs);
}

registerTestEnv((env) => (t = env));

describe("retries", () => {
  it.each([
    [true, 9],
    [false, 4],
  ])(
    "with the kill switch %s a start failing with backend is tried %i times, 3 s apart",
    async (kill, total) => {
      await ready({ killSwitch: kill });
      t.shell.fail("tunnel_connect", "backend");
      await connect();
      expect(getState()).toMatchObject({ link: "busy", notice: { key: "x.tunnelFail" } });
      await advance(2999);
      expect(t.shell.count("tunnel_connect")).toBe(1);
      await advance(1);
      expect(t.shell.count("tunnel_connect")).toBe(2);
      await advance(3000 * 20);
      expect(t.shell.count("tunnel_connect")).toBe(total);
      expect(getState()).toMatchObject({ link: "error", notice: { key: "x.tunnelFail" } });
    },
  );

  it.each([
    [true, 9],
    [false, 4],
  ])(
    "counts a failed start once when the shell reports the tunnel down late (kill switch %s)",
    async (kill, total) => {
      await ready({ killSwitch: kill });
      t.shell.on("tunnel_connect", () => {
        t.shell.setTunnelState("connecting");
        setTimeout(() => t.shell.setTunnelState("down"), 500);
        throw "backend";
      });
      await connect();
      await advance(3000 * 20);
      expect(t.shell.count("tunnel_connect")).toBe(total);
      expect(getState()).toMatchObject({ link: "error", notice: { key: "x.tunnelFail" } });
    },
  );

  it("keeps a failed start shown as an error when the shell reports the tunnel down late", async () => {
    await ready({ autoReconnect: false });
    t.shell.on("tunnel_connect", () => {
      t.shell.setTunnelState("connecting");
      setTimeout(() => t.shell.setTunnelState("down"), 500);
      throw "backend";
    });
    await connect();
    expect(getState().link).toBe("error");
    await advance(1000);
    expect(getState()).toMatchObject({ link: "error", notice: { key: "x.tunnelFail" } });
  });

  it("does not retry with automatic reconnection off", async () => {
    await ready({ autoReconnect: false });
    t.shell.fail("tunnel_connect", "helper hung up");
    await connect();
    await advance(10000);
    expect(t.shell.count("tunnel_connect")).toBe(1);
    expect(getState().link).toBe("error");
  });

  it("reconnects after a drop while connected and says so", async () => {
    await ready();
    await connect();
    await advance(1000);
    expect(getState().link).toBe("on");
    t.shell.setTunnelState("down");
    expect(getState()).toMatchObject({ link: "busy", rxBytes: 0, connectedAt: null, publicIp: "" });
    await advance(3000);
    expect(t.shell.count("tunnel_connect")).toBe(2);
    await advance(1000);
    expect(getState()).toMatchObject({ link: "on", notice: { key: "x.noticeReconnected" } });
  });

  it.each([true, false])(
    "a disconnect from outside (the tray) ends the wish for a tunnel (auto-reconnect %s)",
    async (autoReconnect) => {
      await ready({ autoReconnect });
      await connect();
      await advance(1000);
      t.shell.setTunnelState("disconnecting");
      t.shell.setTunnelState("down");
      expect(getState().link).toBe("off");
      await advance(5000);
      expect(t.shell.count("tunnel_connect")).toBe(1);
      expect(controllerPhase()).toBe("idle");
    },
  );

  it("a down event after the user disconnected sets off without retry", async () => {
    await ready();
    await connect();
    await advance(1000);
    await toggleConnection();
    expect(getState().link).toBe("off");
    t.shell.setTunnelState("down");
    await advance(5000);
    expect(getState().link).toBe("off");
    expect(t.shell.count("tunnel_connect")).toBe(1);
  });

  it("a retry pending from a drop does not restart a connection the user made since", async () => {
    await ready();
    await connect();
    await advance(1000);
    t.shell.setTunnelState("down"); // drop: a retry is due in 3 s
    await disconnect();
    sim.traffic = false;
    await connect();
    await advance(5000);
    expect(t.shell.count("tunnel_connect")).toBe(2);
  });

  it("a user disconnect while a retry is pending stays off when the shell reports down late", async () => {
    await ready();
    t.shell.on("tunnel_connect", () => {
      t.shell.setTunnelState("connecting");
      setTimeout(() => t.shell.setTunnelState("down"), 500);
      throw "backend";
    });
    await connect();
    expect(getState().link).toBe("busy"); // a retry is due in 3 s
    await disconnect();
    await advance(1000); // the shell's late "down" for the failed start
    expect(getState().link).toBe("off");
    await advance(5000);
    expect(getState().link).toBe("off");
    expect(t.shell.count("tunnel_connect")).toBe(1);
  });

  it("a drop after a connection made while an older retry was pending is retried", async () => {
    await ready();
    await connect();
    await advance(1000);
    t.shell.setTunnelState("down"); // drop: a retry is due in 3 s
    await disconnect();
    await connect(); // the user's own connection, up before the old retry falls due
    await advance(1000);
    expect(getState().link).toBe("on");
    t.shell.setTunnelState("down"); // a real drop of the new connection
    expect(getState().link).toBe("busy");
    await advance(3000);
    expect(t.shell.count("tunnel_connect")).toBe(3);
    await advance(1000);
    expect(getState().link).toBe("on");
  });

  it("statistics read while the user's disconnect is still stopping the tunnel do not turn it on", async () => {
    await ready();
    await connect();
    await advance(1000);
    expect(getState().link).toBe("on");
    // the helper takes a while to stop the engine; the shell still reports "up" meanwhile
    t.shell.on(
      "tunnel_disconnect",
      () =>
        new Promise((resolve) => {
          setTimeout(() => {
            t.shell.setTunnelState("disconnecting");
            t.shell.setTunnelState("down");
            resolve(null);
          }, 2500);
        }),
    );
    setState({ notice: null });
    const stopping = disconnect();
    await advance(1500); // a statistics poll falls in here
    expect(getState()).toMatchObject({ link: "off", rxBytes: 0, connectedAt: null });
    await advance(1500);
    await stopping;
    expect(getState().link).toBe("off");
    expect(controllerPhase()).toBe("idle");
  });

  it("a tunnel that goes down before proving itself, with no retry left, is an error", async () => {
    await ready({ autoReconnect: false });
    sim.traffic = false;
    await connect();
    await advance(500);
    t.shell.setTunnelState("down");
    expect(getState().link).toBe("error");
  });
});
