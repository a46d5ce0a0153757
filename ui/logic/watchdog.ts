// The watchdog over a starting tunnel: a place that stays silent is warned about, then left for the
// next usable place, and after every place the tunnel is given up.
import { getEnv, perEnv } from "./bridge";
import { clearFigures, ctl, enter, makeWayForNewTunnel, stopTunnel } from "./controller-state";
import { effectiveEngine, usableWith } from "./current-tunnel";
import { savePrefs } from "./persist";
import { EXITS, type Exit } from "./places";
import { protocolName } from "./share-links";
import { getState, setState, type Notice } from "./store";

export const WATCHDOG_MS = 20000;

/** How the watchdog asks for the next place's tunnel: a connect that keeps the watch's counts. */
export type Reconnect = (notice: Notice) => Promise<void>;

const watch = perEnv(() => ({
  /** Watchdog periods without traffic at the current place. */
  silentChecks: 0,
  /** Places tried since the tunnel was last up or the user last asked for one. */
  hops: 0,
}));

/** A fresh watch: after a tunnel shows traffic, and for a connection the user asks for. */
export function resetWatch(): void {
  const w = watch();
  w.silentChecks = 0;
  w.hops = 0;
}

/** Watches the tunnel asked for in `run` while it is starting. */
export function startWatchdog(run: number, reconnect: Reconnect): void {
  getEnv().setTimeout(() => void watchdogExpired(run, reconnect), WATCHDOG_MS);
}

/** Places worth trying: usable and open, else usable, else all. */
function candidates(): readonly Exit[] {
  const { maintenance } = getState();
  const usable = EXITS.filter((e) => usableWith(e.id));
  const open = usable.filter((e) => !maintenance.includes(e.id));
  if (open.length > 0) return open;
  return usable.length > 0 ? usable : EXITS;
}

async function watchdogExpired(run: number, reconnect: Reconnect): Promise<void> {
  const c = ctl();
  const w = watch();
  if (c.run !== run || c.phase !== "starting" || getState().link !== "busy") return;
  w.silentChecks += 1;
  if (w.silentChecks < 2) {
    setState({ notice: { key: "x.destNoAnswer" } });
    startWatchdog(run, reconnect);
    return;
  }

  const list = candidates();
  w.hops += 1;
  if (w.hops >= list.length) {
    await giveUp();
    return;
  }

  const at = list.findIndex((e) => e.id === getState().exitId);
  const next = (at < 0 ? list[0] : list[(at + 1) % list.length]) as Exit;
  w.silentChecks = 0;
  setState({ fastest: false, exitId: next.id });
  void savePrefs();

  const hop = enter("hopping");
  try {
    await makeWayForNewTunnel();
  } catch (e) {
    if (c.run === hop) c.phase = "starting";
    throw e;
  }
  // a disconnect in the meantime ends the move
  if (c.run === hop)
    await reconnect({ key: "x.destTrying", params: { place: { key: next.placeKey } } });
}

/**
 * No place answered: the message names what failed. Without the kill switch the tunnel goes. With
 * it the tunnel stays as it is, so its block keeps everything in while the failure shows; the
 * user's retry or place switch replaces it, a disconnect ends it.
 */
async function giveUp(): Promise<void> {
  const engine = effectiveEngine();
  const notice: Notice =
    engine !== "wireguard"
      ? { key: "x.protoNoAnswer", params: { proto: protocolName(engine) } }
      : { key: "x.noDestination" };
  if (ctl().tunnelKillSwitch || getState().settings.killSwitch) {
    enter("idle");
    clearFigures({ link: "error", notice });
    return;
  }
  await stopTunnel({ link: "error", notice });
}
