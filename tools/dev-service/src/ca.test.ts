import { execFile } from "node:child_process";
import { X509Certificate } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { REPO_ROOT } from "./profile.ts";

const run = promisify(execFile);
const SCRIPT = join(REPO_ROOT, "tools/test-ca/make-ca.sh");

let dir: string;
let systemBundle: string;

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "kestrun-ca-test-"));
  systemBundle = join(dir, "system.pem");
  // A stand-in for the system bundle, so the test sees exactly what gets appended.
  writeFileSync(
    systemBundle,
    readFileSync("/etc/ssl/certs/ca-certificates.crt", "utf8").split(
      /(?<=-----END CERTIFICATE-----\n)/,
    )[0] ?? "",
  );
});
afterEach(() => rmSync(dir, { recursive: true, force: true }));

async function makeCa(out = join(dir, "ca"), profile = "dev"): Promise<string> {
  await run(SCRIPT, [out], {
    env: {
      ...process.env,
      KESTRUN_PROFILE: profile,
      KESTRUN_SYSTEM_CA_BUNDLE: systemBundle,
    },
  });
  return out;
}

const cert = (out: string, name: string) => new X509Certificate(readFileSync(join(out, name)));

describe("make-ca.sh", () => {
  it("signs one server certificate for every dev host name and address", async () => {
    const out = await makeCa();
    const server = cert(out, "server.crt");
    const ca = cert(out, "ca.crt");
    expect(ca.ca).toBe(true);
    expect(server.ca).toBe(false);
    expect(server.checkIssued(ca)).toBe(true);
    expect(server.verify(ca.publicKey)).toBe(true);

    const dev = JSON.parse(readFileSync(join(REPO_ROOT, "deploy/profiles/dev.json"), "utf8")) as {
      api_base: string;
      site: string;
      update_hosts: string[];
      places: Record<string, { ipv4: string; host: string }>;
      probe_target: { ipv4: string };
      public_ip_url: string;
    };
    const names = [
      new URL(dev.api_base).hostname,
      new URL(dev.site).hostname,
      ...dev.update_hosts,
      ...Object.values(dev.places).map((p) => p.host),
      "tls.kestrun.test",
      "anything.kestrun.test",
      "localhost",
    ];
    for (const name of names) expect(server.checkHost(name), name).toBeDefined();
    const ips = [
      ...Object.values(dev.places).map((p) => p.ipv4),
      dev.probe_target.ipv4,
      new URL(dev.public_ip_url).hostname,
      "203.0.113.20",
      "127.0.0.1",
    ];
    for (const ip of ips) expect(server.checkIP(ip), ip).toBe(ip);
    expect(server.checkHost("kestrun.example")).toBeUndefined();
    expect(server.checkHost("a.b.kestrun.test")).toBeUndefined();
  });

  it("passes openssl's check for a TLS server", async () => {
    const out = await makeCa();
    const { stdout } = await run("openssl", [
      "verify",
      "-purpose",
      "sslserver",
      "-CAfile",
      join(out, "ca.crt"),
      join(out, "server.crt"),
    ]);
    expect(stdout).toContain(": OK");
  });

  it("keeps the private keys to their owner", async () => {
    const out = await makeCa();
    for (const key of ["ca.key", "server.key"])
      expect(statSync(join(out, key)).mode & 0o077).toBe(0);
  });

  it("the bundle is the system bundle followed by the test CA", async () => {
    const out = await makeCa();
    expect(readFileSync(join(out, "ca-bundle.crt"), "utf8")).toBe(
      readFileSync(systemBundle, "utf8") + readFileSync(join(out, "ca.crt"), "utf8"),
    );
  });

  it("a second run reuses the CA and the certificate", async () => {
    const out = await makeCa();
    const before = [readFileSync(join(out, "ca.crt")), readFileSync(join(out, "server.crt"))];
    await makeCa(out);
    expect(readFileSync(join(out, "ca.crt"))).toEqual(before[0]);
    expect(readFileSync(join(out, "server.crt"))).toEqual(before[1]);
  });

  it("changed host names remake the server certificate under the same CA", async () => {
    const out = await makeCa();
    const caBefore = readFileSync(join(out, "ca.crt"));
    await makeCa(out, "production");
    expect(readFileSync(join(out, "ca.crt"))).toEqual(caBefore);
    const prod = JSON.parse(
      readFileSync(join(REPO_ROOT, "deploy/profiles/production.json"), "utf8"),
    ) as {
      api_base: string;
    };
    const server = cert(out, "server.crt");
    expect(server.checkHost(new URL(prod.api_base).hostname)).toBeDefined();
    expect(server.checkIssued(cert(out, "ca.crt"))).toBe(true);
  });

  it("runs started together end with one consistent CA and certificate", async () => {
    const out = join(dir, "shared");
    await Promise.all([makeCa(out), makeCa(out), makeCa(out)]);
    expect(cert(out, "server.crt").verify(cert(out, "ca.crt").publicKey)).toBe(true);
  });
});
