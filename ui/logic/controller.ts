// The connection controller: turns the wish to be connected into tunnel commands, follows what the
// tunnel really does, retries, restarts on changes, and keeps the session's figures. Its state is one
// phase (controller-state.ts); the watch over a silent place is in watchdog.ts.
import { PATHS, type Path } from "../nav/paths";
import { readPublicIp } from "./api";
import { getEnv, sleep, type TunnelState, type TunnelStats } from "./bridge";
import {
  clearFigures,
  ctl,
  DOWN_POLL_MS,
  enter,
  makeWayForNewTunnel,
  stopTunnel,
  wanted,
  type Phase,
} from "./controller-state";
import { buildTunnel, effectiveEngine, usableWith } from "./current-tunnel";
import { quotaExhausted } from "./derived";
import { savePrefs } from "./persist";
import { EXITS, exitById, fastestKnownId, probe, type Exit } from "./places";
import { checkNotice, refreshUsage } from "./status";
import { getMemory, getState, setState, type Notice } from "./store";
import type { TextKey } from "../texts";
import { tunnelErrorCode } from "./tunnel";
import { KestrunTunnelModule } from "./tunnel-bridge";
import { resetWatch, startWatchdog } from "./watchdog";

export type { Phase };
export const RETRY_DELAY_MS = 3000;
export const RESTART_WAIT_CHECKS = 100;

/** Automatic retries allowed before giving up: more with the kill switch, which blocks traffic meanwhile. */
export function retryLimit(): number {
  return getState().settings.killSwitch ? 8 : 3;
}

/** The controller's phase, for tests. */
export function controllerPhase(): Phase {
  return ctl().phase;
}

function stop(key: TextKey, route: Path): void {
  ctl().phase = "idle";
  setState({ link: "off", notice: { key } });
  getEnv().navigate(route);
}

function fail(notice: TextKey | Notice | null): void {
  ctl().phase = "idle";
  setState({ link: "error", notice: typeof notice === "string" ? { key: notice } : notice });
}

// ---- connecting ----

export interface ConnectOptions {
  retry?: boolean;
  hop?: boolean;
  notice?: Notice;
}

/** Starts an attempt unless one runs already. */
export async function connect(options: ConnectOptions = {}): Promise<void> {
  if (ctl().phase === "connecting") return;
  await attempt(enter("connecting"), options);
}

/** The watchdog's way to the next place's tunnel. */
const nextPlace = (notice: Notice): Promise<void> => connect({ hop: true, notice });

async function attempt(run: number, options: ConnectOptions): Promise<void> {
  const c = ctl();
  // A disconnect or a newer attempt during any wait of this one ends it before it starts a tunnel.
  const current = (): boolean => c.run === run;
  if (!options.hop) resetWatch();
  if (!options.retry && !options.hop) c.retries = 0;
  setState({ link: "busy", notice: options.notice ?? null });
  getEnv().navigate(PATHS.home);

  try {
    const outcome = await refreshUsage({ activate: true });
    if (!current()) return;
    switch (outcome) {
      case "expired":
        c.phase = "idle";
        setState({ link: "off", notice: { key: "x.noticeExpiredCta" } });
        return;
      case "blocked":
        stop(quotaExhausted(getState()) ? "x.noticeQuotaCta" : "x.noticeBlockedCta", PATHS.account);
        return;
      case "unknown":
        stop(getState().accessKey !== "" ? "x.keyBad" : "x.noticeNoKey", PATHS.account);
        return;
      case "deviceLimit":
        stop("act.lT", PATHS.account);
        return;
      default:
        break; // a failed or unreachable service does not block: the stored parameters are used
    }

    await settlePlace();
    if (!current()) return;

    const description = buildTunnel();
    if (getState().accessKey === "" || !description) {
      if (effectiveEngine() !== "wireguard" && outcome === "ok") fail("x.protoMissing");
      else if (outcome !== "ok") fail(checkNotice(outcome));
      else fail("x.tunnelFail");
      return;
    }

    let prepared: boolean;
    try {
      prepared = await KestrunTunnelModule.prepare();
    } catch (e) {
      if (tunnelErrorCode(e) === "unsupported") {
        setState({ tunnelUnsupported: true });
        if (current()) fail("x.unsupported");
        return;
      }
      prepared = false;
    }
    if (!current()) return;
    if (!prepared) {
      fail(getState().tunnelUnsupported ? "x.unsupported" : "x.permDenied");
      return;
    }
    const { prefs } = getMemory();
    if (prefs.vpnPermSeen !== true) {
      // reaches storage with the next save
      prefs.vpnPermSeen = true;
      setState({ permissionNeeded: false });
    }

    c.tunnelKillSwitch = description.killSwitch;
    await KestrunTunnelModule.connect(description);
    if (!current()) return;
    c.phase = "starting";
    startWatchdog(run, nextPlace);
  } catch (e) {
    if (!current()) return;
    const code = tunnelErrorCode(e);
    if (code === "permission-denied") {
      fail("x.permDenied");
    } else if (code === "unsupported") {
      setState({ tunnelUnsupported: true });
      fail("x.unsupported");
    } else if (code === "backend" && canRetry()) {
      c.retries += 1;
      setState({ link: "busy", notice: { key: "x.tunnelFail" } });
      scheduleRetry();
    } else {
      fail("x.tunnelFail");
    }
  }
}

function canRetry(): boolean {
  return getState().settings.autoReconnect && ctl().retries < retryLimit();
}

/** Waits out the retry delay; anything that begins meanwhile (a disconnect, a connect) makes it stale. */
function scheduleRetry(): void {
  const c = ctl();
  c.phase = "retrying";
  const run = c.run;
  getEnv().setTimeout(() => {
    if (c.run === run && c.phase === "retrying") void connect({ retry: true });
  }, RETRY_DELAY_MS);
}

/** The fastest place when automatic, then away from places under maintenance or without a link. */
async function settlePlace(): Promise<void> {
  const before = getState();
  if (before.fastest) {
    if (!before.probed || before.probing) await probe();
    const best = fastestKnownId(getState());
    if (best !== null) setState({ exitId: best });
  }
  const s = getState();
  const usable = (e: Exit): boolean => usableWith(e.id);
  if (s.maintenance.includes(s.exitId) || !usableWith(s.exitId)) {
    const pick =
      EXITS.find((e) => usable(e) && !s.maintenance.includes(e.id)) ?? EXITS.find(usable) ?? null;
    if (pick) setState({ exitId: pick.id });
  }
  await savePrefs();
}

// ---- following the tunnel ----

/** Phases whose own commands take the tunnel down or replace it: what the shell reports then is no drop. */
function takesTunnelDown(phase: Phase): boolean {
  return phase === "connecting" || phase === "restarting" || phase === "hopping";
}

export function handleTunnelState(state: TunnelState): void {
  const c = ctl();
  c.tunnel = state;
  const link = getState().link;
  switch (state) {
    case "up":
      // A tunnel that comes up while none is wanted is taken over, as one found running at start is.
      if (c.phase === "idle") c.phase = "starting";
      if (link !== "on") setState({ link: "busy" });
      void pollStats();
      return;
    case "connecting":
      setState({ link: "busy" });
      return;
    case "disconnecting":
      // Not ours: someone outside the page (the tray) asked for it, which ends the wish for a tunnel.
      if (c.phase === "starting" || c.phase === "retrying" || c.phase === "up") c.phase = "idle";
      // A failure already shown stays shown when the shell reports the tunnel going away late.
      if (link !== "busy" && link !== "error") setState({ link: "off" });
      return;
    case "down": {
      if (takesTunnelDown(c.phase)) return;
      if (c.phase === "retrying") {
        // the failed start already counted and scheduled its retry; this is the same failure
        clearFigures({ link: "busy" });
      } else if (wanted(c.phase) && canRetry()) {
        c.retries += 1;
        clearFigures({ link: "busy" });
        scheduleRetry();
      } else if (wanted(c.phase)) {
        // a tunnel that never proved itself failed; one that was up just ended
        c.phase = "idle";
        clearFigures({ link: link === "on" ? "off" : "error" });
      } else {
        clearFigures({ link: link === "error" ? "error" : "off" });
      }
      return;
    }
  }
}

/** At start: a tunnel already running (or starting) is taken over as wanted. */
export async function adoptRunningTunnel(): Promise<void> {
  const state = await KestrunTunnelModule.getState();
  if (state === "up" || state === "connecting") {
    const c = ctl();
    c.phase = "starting";
    // started by an earlier page life, which connected with the settings still stored
    c.tunnelKillSwitch = getState().settings.killSwitch;
    handleTunnelState(state);
  }
}

/**
 * Statistics count for the tunnel this page asked for only once its connect has gone out and while
 * nothing replaces or stops it: a restart that replaces the tunnel in place would read the old
 * tunnel's traffic as the new one's, a disconnect still on its way would turn the link on again.
 */
function readsStats(): boolean {
  const c = ctl();
  return (
    c.tunnel === "up" && (c.phase === "starting" || c.phase === "retrying" || c.phase === "up")
  );
}

export async function pollStats(): Promise<void> {
  if (!readsStats()) return;
  const c = ctl();
  const run = c.run;
  let stats: TunnelStats;
  try {
    stats = await KestrunTunnelModule.getStats();
  } catch {
    return;
  }
  // An answer that arrives after the tunnel went down or something newer began is stale.
  if (!readsStats() || c.run !== run) return;
  setState((s) => ({
    rxBytes: stats.rxBytes,
    txBytes: stats.txBytes,
    handshakeAgeSec: stats.handshakeAgeSec,
    connectedAt: stats.connectedAt ?? s.connectedAt,
  }));
  if (getState().link !== "on" && (stats.handshakeAgeSec !== null || stats.rxBytes > 0))
    markUp(stats);
}

function markUp(stats: TunnelStats): void {
  const c = ctl();
  c.phase = "up";
  resetWatch();
  const s = getState();
  const notice: Notice | null =
    s.settings.notifyReconnect && c.retries > 0 ? { key: "x.noticeReconnected" } : null;
  c.retries = 0;
  let first = false;
  const { prefs } = getMemory();
  if (prefs.firstConnDone !== true) {
    prefs.firstConnDone = true;
    void savePrefs();
    first = true;
  }
  setState({
    link: "on",
    offline: false,
    notice,
    connectedAt: stats.connectedAt ?? getEnv().now(),
    ...(first ? { firstConnectionPending: true } : {}),
  });
  void readIp();
}

// ---- stopping and restarting ----

export async function disconnect(): Promise<void> {
  ctl().retries = 0;
  await stopTunnel({ link: "off" });
}

export function toggleConnection(): Promise<void> {
  const link = getState().link;
  return link === "on" || link === "busy" ? disconnect() : connect();
}

/** After a change of settings or place: save, and replace a wanted tunnel by one that follows it. */
export async function restartTunnel(): Promise<void> {
  await savePrefs();
  const c = ctl();
  if (!wanted(c.phase) && getState().link !== "on") return;
  // the user may disconnect during either wait below; a restart must not undo that
  const before = c.run;
  for (let i = 0; c.phase === "connecting" && i < RESTART_WAIT_CHECKS; i++)
    await sleep(DOWN_POLL_MS);
  if (c.run !== before) return;
  const run = enter("restarting");
  setState({ link: "busy" });
  try {
    await makeWayForNewTunnel();
  } catch (e) {
    if (c.run === run) c.phase = "starting";
    throw e;
  }
  if (c.run === run) await connect();
}

// ---- the session's public address ----

export async function readIp(): Promise<void> {
  const s = getState();
  if (effectiveEngine() !== "wireguard" && s.link === "on") {
    // through a proxy engine the public address is the place's own
    setState({ publicIp: exitById(s.exitId).host });
    return;
  }
  const ip = await readPublicIp();
  setState({ publicIp: ip ?? { key: "x.ipUnreachable" } });
}
