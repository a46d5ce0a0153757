// @vitest-environment node
import { installTestEnv, type TestEnv } from "./testing";
import { KestrunTunnelModule as bridge } from "./tunnel-bridge";

const WG_KEY = `${"k".repeat(43)}=`;
const SERVER_KEY = `${"s".repeat(43)}=`;

function expectCode(promise: Promise<unknown>, code: string): Promise<void> {
  return expect(promise).rejects.toMatchObject({ code, message: `kestrun tunnel: ${code}` });
}

describe("the bridge in the desktop shell", () => {
  let te: TestEnv;
  beforeEach(() => {
    te = installTestEnv();
  });

  it("sends the converted request with tunnel_connect", async () => {
    await bridge.connect({
      privateKey: WG_KEY,
      address: "10.7.0.2",
      serverPublic: SERVER_KEY,
      endpoint: "198.51.100.3:51820",
      allowLan: false,
      killSwitch: true,
    });
    expect(te.shell.callsOf("tunnel_connect")).toEqual([
      {
        tunnel: {
          engine: {
            engine: "wireguard",
            private_key: WG_KEY,
            address: "10.7.0.2",
            address6: "fd66::2",
            server_public: SERVER_KEY,
            server: "198.51.100.3",
            port: 51820,
          },
          allow_lan: false,
          kill_switch: true,
        },
      },
    ]);
  });

  it("refuses an unconvertible description before calling the shell", async () => {
    await expectCode(
      bridge.connect({
        privateKey: "",
        address: "",
        serverPublic: "",
        endpoint: "",
        allowLan: true,
        killSwitch: false,
        engine: "xray",
        xrayOutbound: JSON.stringify({ protocol: "shadowsocks" }),
      }),
      "invalid-config",
    );
    expect(te.shell.count("tunnel_connect")).toBe(0);
  });

  it.each([
    ["permission-denied", "permission-denied"],
    ["helper hung up", "backend"],
    [new Error("unsupported"), "unsupported"],
  ])("codes a prepare failure %s as %s", async (failure, code) => {
    te.shell.fail("tunnel_prepare", failure);
    await expectCode(bridge.prepare(), code);
  });

  it("passes prepare's answer on", async () => {
    te.shell.on("tunnel_prepare", () => false);
    expect(await bridge.prepare()).toBe(false);
    te.shell.on("tunnel_prepare", () => true);
    expect(await bridge.prepare()).toBe(true);
  });

  it("answers neutral values when state, ping or disconnect fail", async () => {
    te.shell.on("tunnel_state", () => "sideways");
    expect(await bridge.getState()).toBe("down");
    te.shell.fail("tunnel_state");
    expect(await bridge.getState()).toBe("down");
    te.shell.fail("ping");
    expect(await bridge.ping("198.51.100.1", 443, 4000)).toBeNull();
    te.shell.fail("tunnel_disconnect");
    await expect(bridge.disconnect()).resolves.toBeUndefined();
    await expect(bridge.removeConfiguration()).resolves.toBeUndefined();
    expect(te.shell.count("tunnel_disconnect")).toBe(2);
  });

  it("passes ping's arguments and answer through", async () => {
    te.shell.on("ping", () => 17.25);
    expect(await bridge.ping("198.51.100.1", 443, 4000)).toBe(17.25);
    expect(te.shell.callsOf("ping")).toEqual([
      { host: "198.51.100.1", port: 443, timeoutMs: 4000 },
    ]);
  });

  it("reads statistics, and raises their failure", async () => {
    te.shell.on("tunnel_stats", () => ({
      rxBytes: 10,
      txBytes: 4,
      handshakeAgeSec: 3,
      connectedAt: 1700,
    }));
    expect(await bridge.getStats()).toEqual({
      rxBytes: 10,
      txBytes: 4,
      handshakeAgeSec: 3,
      connectedAt: 1700,
    });
    te.shell.fail("tunnel_stats", "backend");
    await expect(bridge.getStats()).rejects.toBe("backend");
  });

  it("passes only the four tunnel states on to subscribers", () => {
    const seen: string[] = [];
    const stop = bridge.addListener("onStateChange", ({ state }) => seen.push(state));
    for (const payload of ["connecting", "UP", 3, null, "up", "disconnecting", "down"]) {
      te.shell.emit("tunnel-state", payload);
    }
    stop();
    te.shell.emit("tunnel-state", "up");
    expect(seen).toEqual(["connecting", "up", "disconnecting", "down"]);
  });

  it("lists no applications", async () => {
    expect(await bridge.listApps()).toEqual([]);
  });
});

describe("the bridge in a plain browser", () => {
  it("answers at once without a shell", async () => {
    installTestEnv({ desktop: false });
    expect(await bridge.prepare()).toBe(false);
    await expect(
      bridge.connect({
        privateKey: "",
        address: "",
        serverPublic: "",
        endpoint: "",
        allowLan: true,
        killSwitch: false,
      }),
    ).rejects.toMatchObject({ code: "unsupported", message: "VPN not available on web" });
    expect(await bridge.getState()).toBe("down");
    expect(await bridge.getStats()).toEqual({
      rxBytes: 0,
      txBytes: 0,
      handshakeAgeSec: null,
      connectedAt: null,
    });
    expect(await bridge.ping("198.51.100.1", 443, 4000)).toBeNull();
    await expect(bridge.disconnect()).resolves.toBeUndefined();
  });
});
