// @vitest-environment node
import {
  helperTunnel,
  KestrunTunnelError,
  tunnelErrorCode,
  type TunnelDescription,
} from "./tunnel";
import { xrayOutbound } from "./share-links";

const UUID = "123e4567-e89b-12d3-a456-426614174000";
const PBK = `${"A".repeat(40)}_-9`;
const WG_KEY = `${"k".repeat(43)}=`;
const SERVER_KEY = `${"s".repeat(43)}=`;

const VLESS = `vless://${UUID}@r.kestrun.test:443?security=reality&encryption=none&flow=xtls-rprx-vision&sni=www.example.com&fp=firefox&pbk=${PBK}&sid=ab12`;

describe("helper tunnel request", () => {
  const wg: TunnelDescription = {
    privateKey: WG_KEY,
    address: "10.7.0.23",
    address6: "",
    serverPublic: SERVER_KEY,
    endpoint: "198.51.100.1:51820",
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
        server: "198.51.100.1",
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
