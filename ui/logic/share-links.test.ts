// @vitest-environment node
import { isHost, xrayOutbound } from "./share-links";

const UUID = "123e4567-e89b-12d3-a456-426614174000";
const PBK = `${"A".repeat(40)}_-9`;

const VLESS = `vless://${UUID}@r.kestrun.test:443?security=reality&encryption=none&flow=xtls-rprx-vision&sni=www.example.com&fp=firefox&pbk=${PBK}&sid=ab12`;

describe("host check", () => {
  it.each([
    ["fr.kestrun.test", true],
    ["FR.Kestrun.Test", true],
    ["198.51.100.1", true],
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
