// The tunnel for the current state: which engine runs, whether a place can be used with it, and the
// description built from the stored session parameters.
import { isIPv4, isIPv6, isPackageName, isWgKey } from "./api";
import { IS_DESKTOP } from "./bridge";
import { exitById, exitEndpoint, isExitId, serverEndpoint } from "./places";
import { engineFor, linkIn, xrayOutbound, type Engine } from "./share-links";
import { getMemory, getState, type PlaceId } from "./store";
import type { TunnelDescription } from "./tunnel";

/** The engine that runs: the chosen proxy protocol when this build offers it, else WireGuard. */
export function effectiveEngine(): Engine {
  return engineFor(getState().settings.protocol, IS_DESKTOP);
}

/** The share link for an engine at a place, from the link map in memory. */
export function linkFor(engine: Engine, placeId: PlaceId): string | undefined {
  if (!isExitId(placeId)) return undefined;
  return linkIn(getMemory().links, engine, exitById(placeId).code);
}

/** Whether the effective engine can run at this place (a link exists; its checks come later). */
export function usableWith(placeId: PlaceId): boolean {
  const engine = effectiveEngine();
  return engine === "wireguard" || linkFor(engine, placeId) !== undefined;
}

/** The tunnel for the current place and settings, or null when the stored parameters can't make one. */
export function buildTunnel(): TunnelDescription | null {
  const { settings, exitId } = getState();
  const engine = effectiveEngine();
  if (engine !== "wireguard") {
    const outbound = xrayOutbound(engine, linkFor(engine, exitId));
    if (!outbound) return null;
    return {
      privateKey: "",
      address: "",
      serverPublic: "",
      endpoint: "",
      allowLan: settings.allowLan,
      killSwitch: settings.killSwitch,
      excludedApps: settings.excludedApps.filter(isPackageName),
      engine: "xray",
      xrayOutbound: JSON.stringify(outbound),
    };
  }
  const { prefs, privateKey } = getMemory();
  const { tunnelAddress, tunnelAddress6, serverPublic } = prefs;
  if (!isWgKey(privateKey) || typeof serverPublic !== "string" || !isWgKey(serverPublic)) {
    return null;
  }
  if (typeof tunnelAddress !== "string" || !isIPv4(tunnelAddress)) return null;
  return {
    privateKey,
    address: tunnelAddress,
    address6: typeof tunnelAddress6 === "string" && isIPv6(tunnelAddress6) ? tunnelAddress6 : "",
    serverPublic,
    endpoint: exitEndpoint(exitId, serverEndpoint()),
    allowLan: settings.allowLan,
    killSwitch: settings.killSwitch,
  };
}
