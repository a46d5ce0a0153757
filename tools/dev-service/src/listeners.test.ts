import { X509Certificate } from "node:crypto";
import { readFileSync } from "node:fs";
import { request } from "node:https";
import { connect, type Socket } from "node:net";
import { rootCertificates, type TLSSocket } from "node:tls";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readProfile } from "./profile.ts";
import { DEMO_KEYS, httpsRequest, startDevService, type DevService } from "./testing.ts";
import { parseHysteria2, parseReality, publicOf } from "./testkit.ts";

const DEVICE = "0123456789abcdef0123456789abcdef";

let svc: DevService;
let ca: Buffer;

beforeAll(async () => {
  svc = await startDevService();
  ca = readFileSync(svc.caFile);
});
afterAll(async () => svc?.stop());

/** The client's reading of the public-address answer. */
function ipLine(text: string): string | null {
  const at = text.indexOf("ip=");
  if (at < 0) return null;
  return (
    text
      .slice(at + 3)
      .split("\n")[0]
      ?.trim() ?? null
  );
}

function tcp(port: number): Promise<Socket> {
  return new Promise((resolve, reject) => {
    const s = connect({ host: "127.0.0.1", port }, () => resolve(s));
    s.once("error", reject);
  });
}

describe("public address", () => {
  it("names the address the request came from", async () => {
    const r = await httpsRequest(svc.traceUrl, { ca });
    expect(r.status).toBe(200);
    expect(
      r.text
        .split("\n")
        .filter(Boolean)
        .every((l) => /^[a-z_]+=/.test(l)),
    ).toBe(true);
    expect(ipLine(r.text)).toBe("127.0.0.1");
  });

  it("follows the client's source address", async () => {
    const text = await new Promise<string>((resolve, reject) => {
      const req = request(svc.traceUrl, { ca, localAddress: "127.0.0.2" }, (res) => {
        let body = "";
        res.on("data", (c: Buffer) => (body += c.toString()));
        res.on("end", () => resolve(body));
      });
      req.on("error", reject);
      req.end();
    });
    expect(ipLine(text)).toBe("127.0.0.2");
  });
});

describe("reachability target", () => {
  it("answers the helper's five-byte probe, again and again", async () => {
    for (let i = 0; i < 3; i++) {
      const s = await tcp(svc.ports.probe);
      s.write("GET /cdn-cgi/trace HTTP/1.0\r\nHost: 1.1.1.1\r\n\r\n");
      const first = await new Promise<string>((resolve) => {
        let got = Buffer.alloc(0);
        s.on("data", (c: Buffer) => {
          got = Buffer.concat([got, c]);
          if (got.length >= 5) resolve(got.subarray(0, 5).toString());
        });
      });
      expect(first).toBe("HTTP/");
      s.destroy();
    }
    const r = await fetch(`${svc.probeUrl}/generate_204`);
    expect(r.status).toBe(204);
  });

  it("answers the trace path over plain HTTP with the caller's address", async () => {
    const r = await fetch(`${svc.probeUrl}/cdn-cgi/trace`);
    expect(r.status).toBe(200);
    expect(ipLine(await r.text())).toBe("127.0.0.1");
  });
});

describe("latency targets", () => {
  it("accept a connection on every port and close it", async () => {
    expect(svc.ports.latency).toHaveLength(3);
    for (const port of svc.ports.latency) {
      const s = await tcp(port);
      await new Promise<void>((resolve) => s.on("close", () => resolve()).resume());
    }
  });
});

describe("TLS", () => {
  it("the API's certificate chains to the test CA and names the address", async () => {
    const cert = await new Promise<X509Certificate>((resolve, reject) => {
      const req = request(svc.apiBase, { ca }, (res) => {
        const peer = (res.socket as TLSSocket).getPeerX509Certificate();
        res.resume();
        if (peer) resolve(peer);
        else reject(new Error("no certificate"));
      });
      req.on("error", reject);
      req.end();
    });
    const caCert = new X509Certificate(ca);
    expect(cert.verify(caCert.publicKey)).toBe(true);
    expect(cert.checkIssued(caCert)).toBe(true);
    expect(cert.checkIP("127.0.0.1")).toBe("127.0.0.1");
  });

  it("is refused by a client that trusts only the public CAs", async () => {
    await expect(
      httpsRequest(`${svc.apiBase}/version.json`, {
        ca: rootCertificates.join("\n"),
      }),
    ).rejects.toThrow(/certificate/i);
  });

  it("Node's own fetch trusts it through NODE_EXTRA_CA_CERTS", async () => {
    expect(process.env.NODE_EXTRA_CA_CERTS).toBe(svc.caFile);
    const r = await fetch(`${svc.apiBase}/version.json`);
    expect(r.status).toBe(200);
    expect(await r.json()).toMatchObject({ versionCode: 1 });
  });
});

describe("world.json matches what the service hands out", () => {
  const profile = readProfile();
  const world = () => svc.world;

  async function sessionOf(key: string): Promise<Record<string, unknown>> {
    const r = await httpsRequest(`${svc.apiBase}/session`, {
      ca,
      headers: { "X-Kestrun-Key": key, "X-Device": DEVICE },
    });
    expect(r.status).toBe(200);
    return JSON.parse(r.text) as Record<string, unknown>;
  }

  it("names each place of the profile with the tunnel ports the links use", () => {
    expect(world().places.map((p) => [p.id, p.ipv4, p.host])).toEqual(
      profile.places.map((p) => [`${p.code}-1`, p.ipv4, p.host]),
    );
    expect(world().wireguard.public_key).toBe(publicOf(world().wireguard.private_key, "base64"));
    expect(world().reality.public_key).toBe(publicOf(world().reality.private_key, "base64url"));
  });

  it("the WireGuard fields of a session belong to one of its peers", async () => {
    const s = await sessionOf(DEMO_KEYS.valid);
    const peer = world().wireguard.peers.find(
      (p) => p.public_key === publicOf(s.privateKey as string, "base64"),
    );
    expect(peer).toBeDefined();
    expect(peer?.allowed_ips).toEqual([`${s.address}/32`, `${s.address6}/128`]);
    expect(s.serverPublic).toBe(world().wireguard.public_key);
    const idPlace = world().places.find((p) => p.code === "id");
    expect(s.endpoint).toBe(`${idPlace?.ipv4}:${world().wireguard.listen_port}`);
  });

  it.each(
    Object.entries(DEMO_KEYS).filter(([k]) => ["valid", "unlimited", "expiringSoon"].includes(k)),
  )(
    "the %s key's share links are accepted by the client and match the servers",
    async (_kind, key) => {
      const s = await sessionOf(key);
      const protocols = s.protocols as Record<string, string>;
      const { wireguard: _wg, ...links } = protocols;
      expect(links).toEqual(world().links[key]);
      const expectedNames = world().places.flatMap((p) =>
        p.code === "id" ? ["hysteria2", "reality"] : [`hysteria2@${p.code}`, `reality@${p.code}`],
      );
      expect(Object.keys(links).sort()).toEqual(expectedNames.sort());
      const cert = new X509Certificate(readFileSync(world().tls.certificate_path));

      for (const place of world().places) {
        const suffix = place.code === "id" ? "" : `@${place.code}`;
        const hy = parseHysteria2(links[`hysteria2${suffix}`] as string);
        expect(hy).not.toBeNull();
        expect(hy).toMatchObject({
          host: place.ipv4,
          port: world().hysteria2.listen_port,
          sni: place.host,
        });
        expect(world().hysteria2.users.map((u) => u.password)).toContain(hy?.secret);
        expect(cert.checkHost(hy?.sni as string)).toBeDefined();

        const re = parseReality(links[`reality${suffix}`] as string);
        expect(re).not.toBeNull();
        expect(re).toMatchObject({
          host: place.ipv4,
          port: world().reality.listen_port,
          sni: world().reality.server_name,
          pbk: publicOf(world().reality.private_key, "base64url"),
        });
        expect(world().reality.short_id).toContain(re?.sid);
        const user = world().reality.users.find((u) => u.uuid === re?.uuid);
        expect(user?.flow).toBe(re?.flow);
        expect(cert.checkHost(world().reality.server_name)).toBeDefined();
      }
    },
  );

  it("different keys get different proxy credentials", async () => {
    const la = (await sessionOf(DEMO_KEYS.valid)).protocols as Record<string, string>;
    const lb = (await sessionOf(DEMO_KEYS.unlimited)).protocols as Record<string, string>;
    expect(parseHysteria2(la.hysteria2 as string)?.secret).not.toBe(
      parseHysteria2(lb.hysteria2 as string)?.secret,
    );
    expect(parseReality(la.reality as string)?.uuid).not.toBe(
      parseReality(lb.reality as string)?.uuid,
    );
  });

  it("the Reality handshake target is the service's own TLS listener", () => {
    expect(world().reality.handshake).toEqual({
      server: "127.0.0.1",
      server_port: svc.ports.api,
    });
  });
});
