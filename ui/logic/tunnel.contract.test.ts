// @vitest-environment node
// The page's tunnel-request builder against the tunnel-record samples the shell is also tested
// against (tests/contracts/tunnel-records.json): each valid record is exactly what the builder makes
// from the matching description, and the builder never makes one of the invalid records.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { isDeepStrictEqual } from "node:util";
import { helperTunnel, KestrunTunnelError, type TunnelDescription } from "./tunnel";

interface Sample {
  name: string;
  record: unknown;
}

const samples = JSON.parse(
  readFileSync(join(__dirname, "..", "..", "tests", "contracts", "tunnel-records.json"), "utf8"),
) as { valid: Sample[]; invalid: Sample[] };

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/**
 * The description the page would hold for a record, or null when the record cannot be one: a value
 * of another type than the description's fields, which the page's types rule out.
 */
function descriptionOf(record: unknown): TunnelDescription | null {
  if (!isRecord(record) || !isRecord(record.engine)) return null;
  const { allow_lan: allowLan, kill_switch: killSwitch } = record;
  if (typeof allowLan !== "boolean" || typeof killSwitch !== "boolean") return null;
  const e = record.engine;
  const common = {
    privateKey: "",
    address: "",
    serverPublic: "",
    endpoint: "",
    allowLan,
    killSwitch,
  };
  switch (e.engine) {
    case "wireguard": {
      const texts = [e.private_key, e.address, e.address6, e.server_public, e.server];
      if (!texts.every((t) => typeof t === "string")) return null;
      return {
        ...common,
        privateKey: e.private_key as string,
        address: e.address as string,
        address6: e.address6 as string,
        serverPublic: e.server_public as string,
        endpoint: `${e.server as string}:${String(e.port)}`,
      };
    }
    case "hysteria2":
      return {
        ...common,
        engine: "xray",
        xrayOutbound: JSON.stringify({
          protocol: "hysteria",
          settings: { version: 2, address: e.server, port: e.port },
          streamSettings: {
            hysteriaSettings: { auth: e.password },
            tlsSettings: { serverName: e.sni },
          },
        }),
      };
    case "reality":
      return {
        ...common,
        engine: "xray",
        xrayOutbound: JSON.stringify({
          protocol: "vless",
          settings: {
            vnext: [{ address: e.server, port: e.port, users: [{ id: e.uuid, flow: e.flow }] }],
          },
          streamSettings: {
            realitySettings: {
              serverName: e.sni,
              fingerprint: e.fingerprint,
              password: e.public_key,
              shortId: e.short_id,
            },
          },
        }),
      };
    default:
      return { ...common, engine: "xray", xrayOutbound: JSON.stringify({ protocol: e.engine }) };
  }
}

describe("tunnel records shared with the shell", () => {
  it("has valid and invalid samples", () => {
    expect(samples.valid.length).toBeGreaterThan(0);
    expect(samples.invalid.length).toBeGreaterThan(0);
  });

  it.each(samples.valid.map((s) => [s.name, s] as const))(
    "builds the valid record %s exactly",
    (_name, sample) => {
      const description = descriptionOf(sample.record);
      expect(description).not.toBeNull();
      expect(helperTunnel(description as TunnelDescription)).toStrictEqual(sample.record);
    },
  );

  /** What the page does with a record: cannot hold it, refuses it, or builds it (or another). */
  function pageOutcome(
    record: unknown,
  ): "inexpressible" | "refused" | "builds it" | "builds another" {
    const description = descriptionOf(record);
    if (description === null) return "inexpressible";
    try {
      return isDeepStrictEqual(helperTunnel(description), record) ? "builds it" : "builds another";
    } catch (failure) {
      if (failure instanceof KestrunTunnelError && failure.code === "invalid-config")
        return "refused";
      throw failure;
    }
  }

  it.each(samples.invalid.map((s) => [s.name, s] as const))(
    "never builds the invalid record %s",
    (_name, sample) => {
      expect(pageOutcome(sample.record)).not.toBe("builds it");
    },
  );
});
