// The connection controller: turns the wish to be connected into tunnel commands, follows what the
// tunnel really does, retries, moves to another place when one stays silent, restarts on changes,
// and keeps the session's figures.
import { readPublicIp } from "./api";
import { getEnv, perEnv, sleep, type TunnelState, type TunnelStats } from "./bridge";
import { buildTunnel, effectiveEngine, usableWith } from "./current-tunnel";
import { quotaExhausted } from "./derived";
import { savePrefs } from "./persist";
import { EXITS, exitById, fastestKnownId, probe, type Exit } from "./places";
import { protocolName } from "./share-links";
import { checkNotice, refreshUsage, setLinkHooks } from "./status";
import { getMemory, getState, setState, type Notice, type StatePatch } from "./store";
import type { TextKey } from "../texts";
import { tunnelErrorCode } from "./tunnel";
import { KestrunTunnelModule } from "./tunnel-bridge";

export const RETRY_DELAY_MS = 3000;
export const WATCHDOG_MS = 20000;
export const DOWN_POLL_MS = 200;
export const DOWN_WAIT_MS = 6000;
export const RESTART_WAIT_CHECKS = 100;

/** Automatic retries allowed before giving up: more with the kill switch, which blocks traffic meanwhile. */
export function retryLimit(): number {
  return getState().settings.killSwitch ? 8 : 3;
}

interface Controller {
  wantUp: boolean;
  connecting: boolean;
  restarting: boolean;
  hopping: boolean;
  retryCount: number;
  /** The `attempt` a scheduled retry belongs to until it fires; stale once `attempt` moves on. */
  retryFor: number | null;
  /** User disconnects still waiting for the shell: the tunnel may read "up" until they return. */
  stopping: number;
  /** User disconnects so far; a restart that sees this move knows it has been overruled. */
  stops: number;
  attempt: number;
  silentChecks: number;
  hopCount: number;
  lastTunnelState: TunnelState;
  upSince: number | null;
  /** The kill switch of the tunnel last asked for, until a disconnect goes out. */
  tunnelKillSwitch: boolean;
}

const ctl = perEnv<Controller>(() => ({
  wantUp: false,
  connecting: false,
  restarting: false,
  hopping: false,
  retryCount: 0,
  retryFor: null,
  stopping: 0,
  stops: 0,
  attempt: 0,
  silentChecks: 0,
  hopCount: 0,
  lastTunnelState: "down",
  upSince: null,
  tunnelKillSwitch: false,
}));

/** A read-only look at the controller's flags, for the screens' busy marks and for tests. */
export function controllerFlags(): Readonly<Controller> {
  return { ...ctl() };
}

const CLEARED_FIGURES: StatePatch = {
  rxBytes: 0,
  txBytes: 0,
  handshakeAgeSec: null,
  connectedAt: null,
  publicIp: "",
};

function clearFigures(extra: StatePatch = {}): void {
  ctl().upSince = null;
  setState({ ...CLEARED_FIGURES, ...extra });
}

function stop(key: TextKey, route: string): void {
  ctl().wantUp = false;
  setState({ link: "off", notice: { key } });
  getEnv().navigate(route);
}

function fail(notice: TextKey | Notice | null): void {
  ctl().wantUp = false;
  setState({ link: "error", notice: typeof notice === "string" ? { key: notice } : notice });
}

// ---- connecting ----

export interface ConnectOptions {
  retry?: boolean;
  hop?: boolean;
  notice?: Notice;
}

export async function connect(options: ConnectOptions = {}): Promise<void> {
  const c = ctl();
  if (c.connecting) return;
  c.connecting = true;
  try {
    await attemptConnect(c, options);
  } finally {
    c.connecting = false;
  }
}

async function attemptConnect(c: Controller, options: ConnectOptions): Promise<void> {
  c.wantUp = true;
  if (!options.hop) {
    c.silentChecks = 0;
    c.hopCount = 0;
  }
  if (!options.retry && !options.hop) c.retryCount = 0;
  setState({ link: "busy", notice: options.notice ?? null });
  getEnv().navigate("/");

  try {
    const outcome = await refreshUsage({ activate: true });
    switch (outcome) {
      case "expired":
        c.wantUp = false;
        setState({ link: "off", notice: { key: "x.noticeExpiredCta" } });
        return;
      case "blocked":
        stop(quotaExhausted(getState()) ? "x.noticeQuotaCta" : "x.noticeBlockedCta", "/account");
        return;
      case "unknown":
        stop(getState().accessKey !== "" ? "x.keyBad" : "x.noticeNoKey", "/account");
        return;
      case "deviceLimit":
        stop("act.lT", "/account");
        return;
      default:
        break; // a failed or unreachable service does not block: the stored parameters are used
    }
    // A disconnect during any wait of this attempt ends it before it starts a tunnel.
    if (!c.wantUp) return;

    await settlePlace();
    if (!c.wantUp) return;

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
        fail("x.unsupported");
        return;
      }
      prepared = false;
    }
    if (!c.wantUp) return;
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
    c.attempt += 1;
    startWatchdog(c.attempt);
  } catch (e) {
    const code = tunnelErrorCode(e);
    if (code === "permission-denied") {
      fail("x.permDenied");
    } else if (code === "unsupported") {
      setState({ tunnelUnsupported: true });
      fail("x.unsupported");
    } else if (code === "backend" && c.wantUp && canRetry(c)) {
      c.retryCount += 1;
      setState({ link: "busy", notice: { key: "x.tunnelFail" } });
      scheduleRetry();
    } else {
      fail("x.tunnelFail");
    }
  }
}

function canRetry(c: Controller): boolean {
  return getState().settings.autoReconnect && c.retryCount < retryLimit();
}

/** A retry is due and still belongs to the current attempt (no disconnect or newer connection since). */
function retryPending(c: Controller): boolean {
  return c.retryFor === c.attempt;
}

function scheduleRetry(): void {
  const c = ctl();
  // A disconnect or a newer connection in the meantime makes this retry stale.
  const generation = c.attempt;
  c.retryFor = generation;
  getEnv().setTimeout(() => {
    if (c.retryFor === generation) c.retryFor = null;
    if (generation !== c.attempt) return;
    if (c.wantUp && getState().link !== "on" && !c.connecting) void connect({ retry: true });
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

export function handleTunnelState(state: TunnelState): void {
  const c = ctl();
  c.lastTunnelState = state;
  const link = getState().link;
  switch (state) {
    case "up":
      if (link !== "on") setState({ link: "busy" });
      void pollStats();
      return;
    case "connecting":
      setState({ link: "busy" });
      return;
    case "disconnecting":
      // Not ours: someone outside the page (the tray) asked for it, which ends the wish for a tunnel.
      if (!c.connecting && !c.restarting && !c.hopping) c.wantUp = false;
      // A failure already shown stays shown when the shell reports the tunnel going away late.
      if (link !== "busy" && link !== "error") setState({ link: "off" });
      return;
    case "down": {
      // our own disconnects during a start, restart or move are not drops
      if (c.connecting || c.restarting || c.hopping) return;
      const wasOn = link === "on";
      if (c.wantUp && retryPending(c)) {
        // the failed start already counted and scheduled its retry; this is the same failure
        clearFigures({ link: "busy" });
      } else if (c.wantUp && canRetry(c)) {
        c.retryCount += 1;
        clearFigures({ link: "busy" });
        scheduleRetry();
      } else if (c.wantUp && !wasOn) {
        c.wantUp = false;
        clearFigures({ link: "error" });
      } else {
        c.wantUp = false;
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
    ctl().wantUp = true;
    // started by an earlier page life, which connected with the settings still stored
    ctl().tunnelKillSwitch = getState().settings.killSwitch;
    handleTunnelState(state);
  }
}

export async function pollStats(): Promise<void> {
  const c = ctl();
  // A restart that replaces the tunnel in place would read the old tunnel's traffic as the new one's.
  if (c.lastTunnelState !== "up" || c.stopping > 0 || c.restarting || c.hopping) return;
  const generation = c.attempt;
  let stats: TunnelStats;
  try {
    stats = await KestrunTunnelModule.getStats();
  } catch {
    return;
  }
  // An answer that arrives after the tunnel went down or the user disconnected is stale.
  if (c.lastTunnelState !== "up" || c.stopping > 0 || (generation !== c.attempt && !c.wantUp))
    return;
  setState((s) => ({
    rxBytes: stats.rxBytes,
    txBytes: stats.txBytes,
    handshakeAgeSec: stats.handshakeAgeSec,
    connectedAt: stats.connectedAt ?? c.upSince ?? s.connectedAt,
  }));
  if (getState().link !== "on" && (stats.handshakeAgeSec !== null || stats.rxBytes > 0))
    markUp(stats);
}

function markUp(stats: TunnelStats): void {
  const c = ctl();
  c.attempt += 1;
  c.silentChecks = 0;
  c.hopCount = 0;
  c.upSince = stats.connectedAt ?? getEnv().now();
  const s = getState();
  const notice: Notice | null =
    s.settings.notifyReconnect && c.retryCount > 0 ? { key: "x.noticeReconnected" } : null;
  c.retryCount = 0;
  c.wantUp = true;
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
    connectedAt: c.upSince,
    ...(first ? { firstConnectionPending: true } : {}),
  });
  void readIp();
}

// ---- the watchdog ----

function startWatchdog(generation: number): void {
  getEnv().setTimeout(() => void watchdogExpired(generation), WATCHDOG_MS);
}

function candidates(): readonly Exit[] {
  const { maintenance } = getState();
  const usable = EXITS.filter((e) => usableWith(e.id));
  const open = usable.filter((e) => !maintenance.includes(e.id));
  if (open.length > 0) return open;
  return usable.length > 0 ? usable : EXITS;
}

async function watchdogExpired(generation: number): Promise<void> {
  const c = ctl();
  if (generation !== c.attempt || !c.wantUp || getState().link !== "busy") return;
  c.silentChecks += 1;
  if (c.silentChecks < 2) {
    setState({ notice: { key: "x.destNoAnswer" } });
    startWatchdog(generation);
    return;
  }

  const list = candidates();
  c.hopCount += 1;
  if (c.hopCount >= list.length) {
    c.wantUp = false;
    c.attempt += 1;
    c.hopping = true;
    c.tunnelKillSwitch = false;
    try {
      await KestrunTunnelModule.disconnect();
    } finally {
      c.hopping = false;
    }
    const engine = effectiveEngine();
    clearFigures({
      link: "error",
      notice:
        engine !== "wireguard"
          ? { key: "x.protoNoAnswer", params: { proto: protocolName(engine) } }
          : { key: "x.noDestination" },
    });
    return;
  }

  const at = list.findIndex((e) => e.id === getState().exitId);
  const next = (at < 0 ? list[0] : list[(at + 1) % list.length]) as Exit;
  c.silentChecks = 0;
  setState({ fastest: false, exitId: next.id });
  void savePrefs();

  c.hopping = true;
  // With the kill switch the next place's tunnel replaces this one in a single connect, as a
  // restart does: a disconnect first would let traffic out in between.
  const replace = c.tunnelKillSwitch || getState().settings.killSwitch;
  try {
    if (!replace) {
      c.tunnelKillSwitch = false;
      await KestrunTunnelModule.disconnect();
      await waitForDown();
    }
    if (generation === c.attempt && c.wantUp) {
      await connect({
        hop: true,
        notice: { key: "x.destTrying", params: { place: { key: next.placeKey } } },
      });
    }
  } finally {
    c.hopping = false;
  }
}

async function waitForDown(): Promise<void> {
  const env = getEnv();
  const until = env.now() + DOWN_WAIT_MS;
  for (;;) {
    if ((await KestrunTunnelModule.getState()) === "down") return;
    if (env.now() >= until) return;
    await sleep(DOWN_POLL_MS);
  }
}

// ---- stopping and restarting ----

export async function disconnect(): Promise<void> {
  const c = ctl();
  c.wantUp = false;
  c.retryCount = 0;
  c.attempt += 1;
  c.stops += 1;
  clearFigures({ link: "off" });
  c.stopping += 1;
  c.tunnelKillSwitch = false;
  try {
    await KestrunTunnelModule.disconnect();
  } finally {
    c.stopping -= 1;
  }
}

export function toggleConnection(): Promise<void> {
  const link = getState().link;
  return link === "on" || link === "busy" ? disconnect() : connect();
}

/**
 * After a change of settings or place: save, and take a wanted tunnel down and up again. With the
 * kill switch on before or after, the new tunnel replaces the old one in a single connect: the
 * helper keeps traffic blocked across it, where a disconnect first would let some out.
 */
export async function restartTunnel(): Promise<void> {
  await savePrefs();
  const c = ctl();
  if (!c.wantUp && getState().link !== "on") return;
  // the user may disconnect during either wait below; a restart must not undo that
  const stops = c.stops;
  for (let i = 0; c.connecting && i < RESTART_WAIT_CHECKS; i++) await sleep(DOWN_POLL_MS);
  if (c.stops !== stops) return;
  c.wantUp = true;
  c.restarting = true;
  setState({ link: "busy" });
  if (c.tunnelKillSwitch || getState().settings.killSwitch) {
    try {
      await connect();
    } finally {
      c.restarting = false;
    }
    return;
  }
  try {
    await KestrunTunnelModule.disconnect();
    await waitForDown();
  } finally {
    c.restarting = false;
  }
  if (c.stops !== stops) return;
  await connect();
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

// A service answer may end or move the connection; the key's status sits below this module.
setLinkHooks({ disconnect, restartTunnel });
