// @vitest-environment node
import { refreshUsage } from "./activation";
import { startRealService, type RunningService } from "./testing/devService";
import { installTestEnv, type TestEnv } from "./testing";
import { getState, memory, setState, type Protocol } from "./store";
import { DEPLOYMENT } from "./deployment";
import {
  buildTunnel,
  effectiveEngine,
  helperTunnel,
  isHost,
  KestrunTunnelError,
  KestrunTunnelModule as bridge,
  linkFor,
  protocolName,
  tunnelErrorCode,
  usableWith,
  xrayOutbound,
  type TunnelDescription,
} from "./tunnel";

const UUID = "123e4567-e89b-12d3-a456-426614174000";
const PBK = `${"A".repeat(40)}_-9`;
const WG_KEY = `${"k".repeat(43)}=`;
const SERVER_KEY = `${"s".repeat(43)}=`;

const VLESS = `vless://${UUID}@r.kestrun.test:443?security=reality&encryption=none&flow=xtls-rprx-vision&sni=www.example.com&fp=firefox&pbk=${PBK}&sid=ab12`;

function expectCode(promise: Promise<unknown>, code: string): Promise<void> {
  return expect(promise).rejects.toMatchObject({ code, message: `kestrun tunnel: ${code}` });
}

describe("host check", () => {
  it.each([
    ["fr.kestrun.test", true],
    ["FR.Kestrun.Test", true],
    ["10.77.2.1", true],
    ["999.1.1.1", true], // four digit groups are all the check asks for
    ["localhost", false],
    ["a.b1", false],
    ["-a.example.com", false],
    ["a-.example.com", false],
    [`${"a".repeat(64)}.com`, false],
    [`${"a".repeat(63)}.com`, true],
    ["1.2.3", false],
    ["exa_mple.com", false],
    ["", false],
  ])("%s -> %s", (host, ok) => {
    expect(isHost(host)).toBe(ok);
  });
});

describe("Hysteria2 share links", () => {
  it("builds the outbound record, the host standing in for a missing server name", () => {
    expect(
      xrayOutbound("hysteria2", "hysteria2://s3cret@hy.kestrun.test:8443/?insecure=0#fr"),
    ).toEqual({
      tag: "proxy",
      protocol: "hysteria",
      settings: { version: 2, address: "hy.kestrun.test", port: 8443 },
      streamSettings: {
        network: "hysteria",
        hysteriaSettings: { version: 2, auth: "s3cret" },
        security: "tls",
        tlsSettings: { serverName: "hy.kestrun.test", alpn: ["h3"] },
      },
    });
  });

  it("joins a user and password part, both percent-decoded", () => {
    const out = xrayOutbound(
      "hysteria2",
      "hysteria2://us%40er:p%3Ass@hy.kestrun.test:443?sni=cdn.example.org",
    );
    expect(out?.streamSettings).toMatchObject({
      hysteriaSettings: { auth: "us@er:p:ss" },
      tlsSettings: { serverName: "cdn.example.org" },
    });
  });

  it.each([
    ["insecure transport allowed", "hysteria2://s@hy.kestrun.test:443?insecure=1"],
    ["no secret", "hysteria2://hy.kestrun.test:443"],
    ["empty user part", "hysteria2://@hy.kestrun.test:443"],
    ["no port", "hysteria2://s@hy.kestrun.test"],
    ["port 0", "hysteria2://s@hy.kestrun.test:0"],
    ["port too large", "hysteria2://s@hy.kestrun.test:65536"],
    ["single-label host", "hysteria2://s@hy:443"],
    ["bad server name", "hysteria2://s@hy.kestrun.test:443?sni=bad_name"],
    ["other scheme", "hy2://s@hy.kestrun.test:443"],
    ["bad percent escape", "hysteria2://%E0%A4%A@hy.kestrun.test:443"],
  ])("refuses a link with %s", (_why, link) => {
    expect(xrayOutbound("hysteria2", link)).toBeNull();
  });
});

describe("VLESS Reality share links", () => {
  it("builds the outbound record", () => {
    expect(xrayOutbound("reality", VLESS)).toEqual({
      tag: "proxy",
      protocol: "vless",
      settings: {
        vnext: [
          {
            address: "r.kestrun.test",
            port: 443,
            users: [{ id: UUID, encryption: "none", flow: "xtls-rprx-vision" }],
          },
        ],
      },
      streamSettings: {
        network: "raw",
        security: "reality",
        realitySettings: {
          serverName: "www.example.com",
          fingerprint: "firefox",
          password: PBK,
          shortId: "ab12",
        },
      },
    });
  });

  it("defaults the fingerprint to chrome and the short id to empty", () => {
    const link = `vless://${UUID}@r.kestrun.test:443?security=reality&sni=www.example.com&pbk=${PBK}`;
    expect(xrayOutbound("reality", link)?.streamSettings).toMatchObject({
      realitySettings: { fingerprint: "chrome", shortId: "" },
    });
  });

  it.each([
    ["security tls", VLESS.replace("security=reality", "security=tls")],
    ["another flow", VLESS.replace("xtls-rprx-vision", "xtls-rprx-direct")],
    ["encryption other than none", VLESS.replace("encryption=none", "encryption=aes")],
    ["no server name", VLESS.replace("sni=www.example.com&", "")],
    ["unknown fingerprint", VLESS.replace("fp=firefox", "fp=opera")],
    ["short public key", VLESS.replace(PBK, PBK.slice(1))],
    ["public key with +", VLESS.replace(PBK, `${PBK.slice(1)}+`)],
    ["short id of 17 digits", VLESS.replace("sid=ab12", `sid=${"a".repeat(17)}`)],
    ["short id not hexadecimal", VLESS.replace("sid=ab12", "sid=xyz")],
    ["user id not a UUID", VLESS.replace(UUID, "not-a-uuid")],
  ])("refuses a link with %s", (_why, link) => {
    expect(xrayOutbound("reality", link)).toBeNull();
  });

  it("reads links by the protocol asked for", () => {
    expect(xrayOutbound("hysteria2", VLESS)).toBeNull();
    expect(xrayOutbound("reality", undefined)).toBeNull();
  });
});

describe("helper tunnel request", () => {
  const wg: TunnelDescription = {
    privateKey: WG_KEY,
    address: "10.7.0.23",
    address6: "",
    serverPublic: SERVER_KEY,
    endpoint: "10.77.2.1:51820",
    allowLan: true,
    killSwitch: false,
  };

  it("turns a WireGuard description into its request, deriving the IPv6 address", () => {
    expect(helperTunnel(wg)).toEqual({
      engine: {
        engine: "wireguard",
        private_key: WG_KEY,
        address: "10.7.0.23",
        address6: "fd66::23",
        server_public: SERVER_KEY,
        server: "10.77.2.1",
        port: 51820,
      },
      allow_lan: true,
      kill_switch: false,
    });
  });

  it.each([
    ["wg.kestrun.test:51820", "wg.kestrun.test", 51820],
    ["no-colon", "", 0],
    [":443", "", 0],
    ["[fd00::1]:51820", "[fd00::1]", 51820],
  ])("splits the endpoint %s at its last colon", (endpoint, server, port) => {
    const engine = helperTunnel({ ...wg, endpoint, address6: "fd00::5" }).engine;
    expect(engine).toMatchObject({ server, port, address6: "fd00::5" });
  });

  it("refuses a port that does not fit in 16 bits", () => {
    expect(() => helperTunnel({ ...wg, endpoint: "h.kestrun.test:70000" })).toThrow(
      KestrunTunnelError,
    );
  });

  function proxy(outbound: unknown): TunnelDescription {
    return {
      privateKey: "",
      address: "",
      serverPublic: "",
      endpoint: "",
      allowLan: false,
      killSwitch: true,
      excludedApps: ["org.example.app"],
      engine: "xray",
      xrayOutbound: JSON.stringify(outbound),
    };
  }

  it("reads a Hysteria2 outbound back into the helper's members", () => {
    const outbound = xrayOutbound(
      "hysteria2",
      "hysteria2://pw@hy.kestrun.test:8443?sni=s.kestrun.test",
    );
    expect(helperTunnel(proxy(outbound))).toEqual({
      engine: {
        engine: "hysteria2",
        server: "hy.kestrun.test",
        port: 8443,
        password: "pw",
        sni: "s.kestrun.test",
      },
      allow_lan: false,
      kill_switch: true,
    });
  });

  it("reads a Reality outbound back into the helper's members", () => {
    expect(helperTunnel(proxy(xrayOutbound("reality", VLESS))).engine).toEqual({
      engine: "reality",
      server: "r.kestrun.test",
      port: 443,
      uuid: UUID,
      flow: "xtls-rprx-vision",
      sni: "www.example.com",
      fingerprint: "firefox",
      public_key: PBK,
      short_id: "ab12",
    });
  });

  it("fills members missing from the outbound with empty values", () => {
    expect(helperTunnel(proxy({ protocol: "hysteria" })).engine).toEqual({
      engine: "hysteria2",
      server: "",
      port: 0,
      password: "",
      sni: "",
    });
  });

  it.each([
    ["another outbound protocol", JSON.stringify({ protocol: "trojan" })],
    ["no JSON", "{"],
  ])("refuses %s as invalid-config", (_why, text) => {
    let caught: unknown;
    try {
      helperTunnel({ ...proxy(null), xrayOutbound: text });
    } catch (e) {
      caught = e;
    }
    expect(caught).toMatchObject({ code: "invalid-config" });
  });
});

describe("error coding", () => {
  it.each([
    ["helper hung up", "backend"],
    ["unsupported", "unsupported"],
    ["permission-denied", "permission-denied"],
    ["invalid-config", "invalid-config"],
    [new Error("invalid-config"), "invalid-config"],
    [new Error("socket closed"), "backend"],
    [{ code: "unsupported" }, "backend"],
    [undefined, "backend"],
  ])("%s -> %s", (failure, code) => {
    expect(tunnelErrorCode(failure)).toBe(code);
  });
});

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
      endpoint: "10.77.2.3:51820",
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
            server: "10.77.2.3",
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
    expect(await bridge.ping("10.77.2.1", 443, 4000)).toBeNull();
    te.shell.fail("tunnel_disconnect");
    await expect(bridge.disconnect()).resolves.toBeUndefined();
    await expect(bridge.removeConfiguration()).resolves.toBeUndefined();
    expect(te.shell.count("tunnel_disconnect")).toBe(2);
  });

  it("passes ping's arguments and answer through", async () => {
    te.shell.on("ping", () => 17.25);
    expect(await bridge.ping("10.77.2.1", 443, 4000)).toBe(17.25);
    expect(te.shell.callsOf("ping")).toEqual([{ host: "10.77.2.1", port: 443, timeoutMs: 4000 }]);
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
    expect(await bridge.ping("10.77.2.1", 443, 4000)).toBeNull();
    await expect(bridge.disconnect()).resolves.toBeUndefined();
  });
});

describe("engine choice and the tunnel description", () => {
  function useProtocol(protocol: Protocol): void {
    setState((s) => ({ settings: { ...s.settings, protocol } }));
  }

  it.each([
    [true, "wireguard", "wireguard"],
    [true, "hysteria2", "hysteria2"],
    [true, "reality", "wireguard"],
    [false, "hysteria2", "wireguard"],
  ] as const)("desktop %s with %s runs %s", (desktop, protocol, engine) => {
    installTestEnv({ desktop });
    useProtocol(protocol);
    expect(effectiveEngine()).toBe(engine);
  });

  it("counts a place usable only when a link exists for it", () => {
    installTestEnv();
    useProtocol("hysteria2");
    memory.links = { "hysteria2@fr": "hysteria2://x@fr.kestrun.test:443", "reality@my": VLESS };
    expect(["fr-1", "my-1", "id-1"].map(usableWith)).toEqual([true, false, false]);
    memory.links = { hysteria2: "hysteria2://x@id.kestrun.test:443" };
    expect(linkFor("hysteria2", "id-1")).toBe("hysteria2://x@id.kestrun.test:443");
    expect(linkFor("hysteria2", "xx-1")).toBeUndefined();
    useProtocol("wireguard");
    expect(["fr-1", "my-1", "id-1"].map(usableWith)).toEqual([true, true, true]);
  });

  it("builds a WireGuard tunnel from the stored parameters, using the service's endpoint for its place", () => {
    installTestEnv();
    memory.privateKey = WG_KEY;
    memory.prefs = {
      tunnelAddress: "10.7.0.9",
      tunnelAddress6: "not-v6!",
      serverPublic: SERVER_KEY,
      serverEndpoint: "wg.kestrun.test:51820",
    };
    setState({ exitId: "id-1" });
    expect(buildTunnel()).toEqual({
      privateKey: WG_KEY,
      address: "10.7.0.9",
      address6: "",
      serverPublic: SERVER_KEY,
      endpoint: "wg.kestrun.test:51820",
      allowLan: true,
      killSwitch: false,
    });
    setState({ exitId: "fr-1" });
    expect(buildTunnel()?.endpoint).toBe(`${DEPLOYMENT.places.fr.ipv4}:443`);
  });

  it.each([
    ["no private key", "", "10.7.0.9", SERVER_KEY],
    ["a bad server key", WG_KEY, "10.7.0.9", "short="],
    ["no tunnel address", WG_KEY, undefined, SERVER_KEY],
    ["a bad tunnel address", WG_KEY, "10.7.0.256", SERVER_KEY],
  ])("builds no WireGuard tunnel with %s", (_why, key, address, server) => {
    installTestEnv();
    memory.privateKey = key;
    memory.prefs = { tunnelAddress: address, serverPublic: server };
    expect(buildTunnel()).toBeNull();
  });

  it("builds a proxy tunnel from the place's link, keeping valid package names only", () => {
    installTestEnv();
    useProtocol("hysteria2");
    setState((s) => ({
      exitId: "my-1",
      settings: { ...s.settings, killSwitch: true, excludedApps: ["org.example.a", "not valid"] },
    }));
    memory.links = { "hysteria2@my": "hysteria2://pw@my.kestrun.test:443" };
    const built = buildTunnel();
    expect(built).toMatchObject({
      engine: "xray",
      privateKey: "",
      endpoint: "",
      killSwitch: true,
      allowLan: true,
      excludedApps: ["org.example.a"],
    });
    expect(JSON.parse(built?.xrayOutbound ?? "")).toEqual(
      xrayOutbound("hysteria2", "hysteria2://pw@my.kestrun.test:443"),
    );
    memory.links = { "hysteria2@my": "hysteria2://pw@my.kestrun.test:443?insecure=1" };
    expect(buildTunnel()).toBeNull();
    expect(getState().exitId).toBe("my-1");
  });
});

it("names the protocols", () => {
  expect(["wireguard", "hysteria2", "reality", "other"].map(protocolName)).toEqual([
    "WireGuard",
    "Hysteria2",
    "Reality",
    "Reality",
  ]);
});

/** The engine member of the last tunnel request sent to the shell. */
function sentEngine(env: TestEnv): Record<string, unknown> {
  const calls = env.shell.callsOf("tunnel_connect");
  const tunnel = calls[calls.length - 1]?.tunnel as
    { engine?: Record<string, unknown> } | undefined;
  return tunnel?.engine ?? {};
}

const PROXY_BASE: TunnelDescription = {
  privateKey: "",
  address: "",
  serverPublic: "",
  endpoint: "",
  allowLan: true,
  killSwitch: false,
  engine: "xray",
};

describe("with the session parameters of the running dev service", () => {
  let svc: RunningService;
  let te: TestEnv;

  beforeAll(async () => {
    svc = await startRealService();
  }, 90_000);
  afterAll(async () => {
    await svc?.stop();
  });

  beforeEach(async () => {
    te = installTestEnv();
    te.env.fetch = svc.fetch;
    setState({ accessKey: svc.keys.valid });
    expect(await refreshUsage({ activate: true })).toBe("ok");
  });

  it("connects over WireGuard with the parameters the service issued", async () => {
    setState({ exitId: "id-1" });
    const built = buildTunnel();
    expect(built).not.toBeNull();
    await bridge.connect(built as TunnelDescription);
    const engine = sentEngine(te);
    expect(engine).toMatchObject({
      engine: "wireguard",
      private_key: memory.privateKey,
      address: memory.prefs.tunnelAddress,
      server_public: memory.prefs.serverPublic,
    });
    expect(`${String(engine.server)}:${String(engine.port)}`).toBe(memory.prefs.serverEndpoint);
  });

  it.each(["fr-1", "my-1", "id-1"])(
    "accepts the service's Hysteria2 link for %s",
    async (exitId) => {
      setState((s) => ({ exitId, settings: { ...s.settings, protocol: "hysteria2" } }));
      const built = buildTunnel();
      expect(built).not.toBeNull();
      await bridge.connect(built as TunnelDescription);
      const engine = sentEngine(te);
      expect(engine).toMatchObject({ engine: "hysteria2" });
      expect(engine.password).not.toBe("");
      expect(engine.port).toBeGreaterThan(0);
    },
  );

  it.each(["fr-1", "my-1", "id-1"])("accepts the service's Reality link for %s", (exitId) => {
    const outbound = xrayOutbound("reality", linkFor("reality", exitId));
    expect(outbound).not.toBeNull();
    expect(
      helperTunnel({ ...PROXY_BASE, xrayOutbound: JSON.stringify(outbound) }).engine,
    ).toMatchObject({
      engine: "reality",
      flow: "xtls-rprx-vision",
    });
  });
});
