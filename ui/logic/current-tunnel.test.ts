// @vitest-environment node
import { refreshUsage } from "./status";
import { startRealService, type RunningService } from "./testing/devService";
import { installTestEnv, type TestEnv } from "./testing";
import { getState, getMemory, setState, type Protocol } from "./store";
import { DEPLOYMENT } from "./deployment";
import { buildTunnel, effectiveEngine, linkFor, usableWith } from "./current-tunnel";
import { helperTunnel, type TunnelDescription } from "./tunnel";
import { protocolName, xrayOutbound } from "./share-links";
import { KestrunTunnelModule as bridge } from "./tunnel-bridge";

const UUID = "123e4567-e89b-12d3-a456-426614174000";
const PBK = `${"A".repeat(40)}_-9`;
const WG_KEY = `${"k".repeat(43)}=`;
const SERVER_KEY = `${"s".repeat(43)}=`;

const VLESS = `vless://${UUID}@r.kestrun.test:443?security=reality&encryption=none&flow=xtls-rprx-vision&sni=www.example.com&fp=firefox&pbk=${PBK}&sid=ab12`;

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
    getMemory().links = {
      "hysteria2@fr": "hysteria2://x@fr.kestrun.test:443",
      "reality@my": VLESS,
    };
    expect(["fr-1", "my-1", "id-1"].map(usableWith)).toEqual([true, false, false]);
    getMemory().links = { hysteria2: "hysteria2://x@id.kestrun.test:443" };
    expect(linkFor("hysteria2", "id-1")).toBe("hysteria2://x@id.kestrun.test:443");
    expect(linkFor("hysteria2", "xx-1")).toBeUndefined();
    useProtocol("wireguard");
    expect(["fr-1", "my-1", "id-1"].map(usableWith)).toEqual([true, true, true]);
  });

  it("builds a WireGuard tunnel from the stored parameters, using the service's endpoint for its place", () => {
    installTestEnv();
    getMemory().privateKey = WG_KEY;
    getMemory().prefs = {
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
    getMemory().privateKey = key;
    getMemory().prefs = { tunnelAddress: address, serverPublic: server };
    expect(buildTunnel()).toBeNull();
  });

  it("builds a proxy tunnel from the place's link, keeping valid package names only", () => {
    installTestEnv();
    useProtocol("hysteria2");
    setState((s) => ({
      exitId: "my-1",
      settings: { ...s.settings, killSwitch: true, excludedApps: ["org.example.a", "not valid"] },
    }));
    getMemory().links = { "hysteria2@my": "hysteria2://pw@my.kestrun.test:443" };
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
    getMemory().links = { "hysteria2@my": "hysteria2://pw@my.kestrun.test:443?insecure=1" };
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
      private_key: getMemory().privateKey,
      address: getMemory().prefs.tunnelAddress,
      server_public: getMemory().prefs.serverPublic,
    });
    expect(`${String(engine.server)}:${String(engine.port)}`).toBe(
      getMemory().prefs.serverEndpoint,
    );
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
