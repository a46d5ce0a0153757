// The connection controller's one record: the phase it is in and the few counts kept beside it, with
// what the controller and its watchdog both do to it (stopping a tunnel, making way for a new one).
import { getEnv, perEnv, sleep, type TunnelState } from "./bridge";
import { getState, setState, type StatePatch } from "./store";
import { KestrunTunnelModule } from "./tunnel-bridge";

export const DOWN_POLL_MS = 200;
export const DOWN_WAIT_MS = 6000;

/**
 * What the controller is doing:
 * - idle: no tunnel wanted and nothing under way;
 * - connecting: an attempt runs (the key's check, the place, the helper's preparation, the connect);
 * - starting: the tunnel was asked for and has shown no traffic yet, while the watchdog counts;
 * - retrying: a failed start or a drop waits for its retry;
 * - up: the tunnel shows traffic;
 * - restarting: a change of settings or place makes way for the tunnel that replaces this one;
 * - hopping: a silent place's tunnel makes way for the next place's;
 * - stopping: a disconnect (the user's, or the watchdog's after the last place) is on its way.
 */
export type Phase =
  "idle" | "connecting" | "starting" | "retrying" | "up" | "restarting" | "hopping" | "stopping";

interface ControllerRecord {
  phase: Phase;
  /**
   * Moves on each time a phase begins its own work (an attempt, a restart, a move, a disconnect):
   * a timer, an answer or a wait begun in an older run is stale.
   */
  run: number;
  /** Automatic retries since the tunnel was last up or the user last asked for one. */
  retries: number;
  /** What the shell last said of the tunnel. */
  tunnel: TunnelState;
  /** The kill switch of the tunnel last asked for, until a disconnect goes out. */
  tunnelKillSwitch: boolean;
}

export const ctl = perEnv<ControllerRecord>(() => ({
  phase: "idle",
  run: 0,
  retries: 0,
  tunnel: "down",
  tunnelKillSwitch: false,
}));

/** Enters a phase that starts work of its own; returns its run, stale once another begins. */
export function enter(phase: Phase): number {
  const c = ctl();
  c.phase = phase;
  c.run += 1;
  return c.run;
}

/** Whether a tunnel is wanted: anything but idle or on the way down. */
export function wanted(phase: Phase): boolean {
  return phase !== "idle" && phase !== "stopping";
}

const CLEARED_FIGURES: StatePatch = {
  rxBytes: 0,
  txBytes: 0,
  handshakeAgeSec: null,
  connectedAt: null,
  publicIp: "",
};

export function clearFigures(extra: StatePatch = {}): void {
  setState({ ...CLEARED_FIGURES, ...extra });
}

/** Takes the tunnel down and shows `figures` meanwhile; idle once the shell has it, unless overtaken. */
export async function stopTunnel(figures: StatePatch): Promise<void> {
  const c = ctl();
  const run = enter("stopping");
  c.tunnelKillSwitch = false;
  clearFigures(figures);
  try {
    await KestrunTunnelModule.disconnect();
  } finally {
    if (c.run === run) c.phase = "idle";
  }
}

/**
 * Makes way for the tunnel that replaces this one after a change of settings or place, or a move to
 * the next place. With the kill switch on for the running tunnel or in the settings, the old one stays
 * until the new one replaces it in a single connect: the helper keeps traffic blocked across it,
 * where a disconnect first would let some out. Without, the old tunnel goes down first.
 */
export async function makeWayForNewTunnel(): Promise<void> {
  const c = ctl();
  if (c.tunnelKillSwitch || getState().settings.killSwitch) return;
  await KestrunTunnelModule.disconnect();
  await waitForDown();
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
