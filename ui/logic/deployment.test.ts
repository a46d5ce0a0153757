import { readFileSync } from "node:fs";
import { join } from "node:path";
import { DEPLOYMENT, ENGINE_VERSION } from "./deployment";

function load(name: string): Record<string, unknown> {
  const file = join(__dirname, "..", "..", "deploy", "profiles", `${name}.json`);
  return JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
}

function keyPaths(value: unknown, prefix = ""): string[] {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return [prefix];
  return Object.entries(value).flatMap(([k, v]) => keyPaths(v, prefix ? `${prefix}.${k}` : k));
}

const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;
const HOST = /^(?=.{1,253}$)([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$/;

function inRange(ip: string, prefixes: string[]): boolean {
  return prefixes.some((p) => ip.startsWith(p));
}

interface Profile {
  api_base: string;
  site: string;
  support_email: string;
  company: string;
  places: Record<string, { ipv4: string; host: string }>;
  service_domain: string;
  update_hosts: string[];
  web_domain: string;
  probe_target: { ipv4: string; port: number };
  public_ip_url: string;
}

const profiles: [string, Profile, string[], string][] = [
  [
    "production",
    load("production") as unknown as Profile,
    ["192.0.2.", "198.51.100.", "203.0.113."],
    "kestrun.example",
  ],
  [
    "dev",
    load("dev") as unknown as Profile,
    ["192.0.2.", "198.51.100.", "203.0.113."],
    "kestrun.test",
  ],
];

describe("deployment profiles", () => {
  it("carry the same keys", () => {
    expect(keyPaths(load("dev")).sort()).toEqual(keyPaths(load("production")).sort());
  });

  it.each(profiles)("%s: every address is well formed", (_name, p, ranges, domain) => {
    for (const url of [p.api_base, p.site]) {
      const u = new URL(url);
      expect(u.protocol).toBe("https:");
      expect(u.pathname).toBe("/");
      expect(u.hostname.endsWith(`.${domain}`)).toBe(true);
      expect(HOST.test(u.hostname)).toBe(true);
    }
    expect(p.support_email).toMatch(new RegExp(`^[a-z]+@${domain.replace(".", "\\.")}$`));
    expect(p.company.trim()).not.toBe("");
    expect(Object.keys(p.places)).toEqual(["fr", "my", "id"]);
    for (const place of Object.values(p.places)) {
      expect(IPV4.test(place.ipv4)).toBe(true);
      expect(inRange(place.ipv4, ranges)).toBe(true);
      expect(HOST.test(place.host)).toBe(true);
      expect(place.host.endsWith(`.${domain}`)).toBe(true);
    }
    expect(p.service_domain).toBe(domain);
    expect(p.web_domain).toBe(domain);
    expect(p.update_hosts).toHaveLength(3);
    for (const host of p.update_hosts) expect(HOST.test(host)).toBe(true);
    expect(p.update_hosts).toContain(new URL(p.api_base).hostname);
    expect(p.update_hosts).toContain(new URL(p.site).hostname);
    expect(IPV4.test(p.probe_target.ipv4)).toBe(true);
    expect(
      Number.isInteger(p.probe_target.port) &&
        p.probe_target.port > 0 &&
        p.probe_target.port < 65536,
    ).toBe(true);
    const publicIp = new URL(p.public_ip_url);
    expect(publicIp.protocol).toBe("https:");
    expect(IPV4.test(publicIp.hostname)).toBe(true);
    expect(publicIp.pathname).toBe("/cdn-cgi/trace");
  });

  // Documentation ranges: no allow-LAN rule keeps them out of the tunnel, and no real network
  // answers them, so dev traffic stays inside the sandbox's world.
  it("keeps dev addresses inside the sandbox's network", () => {
    const dev = load("dev") as unknown as Profile;
    const ranges = ["192.0.2.", "198.51.100.", "203.0.113."];
    expect(inRange(dev.probe_target.ipv4, ranges)).toBe(true);
    expect(inRange(new URL(dev.public_ip_url).hostname, ranges)).toBe(true);
  });

  it("is baked into the build from the chosen profile", () => {
    expect(DEPLOYMENT).toEqual(load(process.env.KESTRUN_PROFILE ?? "dev"));
  });

  it("names the engine release from its one file", () => {
    const file = join(__dirname, "..", "..", "deploy", "engine-version");
    expect(ENGINE_VERSION).toBe(readFileSync(file, "utf8").trim());
    expect(ENGINE_VERSION).toMatch(/^\d+\.\d+\.\d+$/);
  });
});
