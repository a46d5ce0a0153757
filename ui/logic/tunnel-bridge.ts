// The page's single gateway to the shell's tunnel commands: answers are checked, failures coded.
import {
  invoke,
  IS_DESKTOP,
  isTunnelState,
  listen,
  perEnv,
  type TunnelState,
  type TunnelStats,
} from "./bridge";
import {
  helperTunnel,
  KestrunTunnelError,
  record,
  tunnelErrorCode,
  type TunnelDescription,
} from "./tunnel";

export interface TunnelStateChange {
  state: TunnelState;
}

export interface TunnelBridge {
  prepare(): Promise<boolean>;
  connect(description: TunnelDescription): Promise<void>;
  disconnect(): Promise<void>;
  getState(): Promise<TunnelState>;
  getStats(): Promise<TunnelStats>;
  removeConfiguration(): Promise<void>;
  ping(host: string, port: number, timeoutMs: number): Promise<number | null>;
  listApps(): Promise<string[]>;
  /** Subscribes to "onStateChange"; returns the unsubscribe. */
  addListener(event: "onStateChange", handler: (change: TunnelStateChange) => void): () => void;
}

function coded(failure: unknown): KestrunTunnelError {
  return new KestrunTunnelError(tunnelErrorCode(failure));
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.trunc(value)) : 0;
}

function countOrNull(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value)
    ? Math.max(0, Math.trunc(value))
    : null;
}

interface EventHub {
  handlers: ((change: TunnelStateChange) => void)[];
  listening: boolean;
}

// Subscribers belong to one page life; the shell is asked to listen only once in it.
const eventHub = perEnv((): EventHub => ({ handlers: [], listening: false }));

function dispatch(target: EventHub, payload: unknown): void {
  if (!isTunnelState(payload)) return;
  for (const h of [...target.handlers]) h({ state: payload });
}

export const KestrunTunnelModule: TunnelBridge = {
  async prepare() {
    if (!IS_DESKTOP) return false;
    try {
      return (await invoke("tunnel_prepare")) === true;
    } catch (e) {
      throw coded(e);
    }
  },

  async connect(description) {
    if (!IS_DESKTOP) throw new KestrunTunnelError("unsupported", "VPN not available on web");
    const tunnel = helperTunnel(description);
    try {
      await invoke("tunnel_connect", { tunnel });
    } catch (e) {
      throw coded(e);
    }
  },

  async disconnect() {
    if (!IS_DESKTOP) return;
    try {
      await invoke("tunnel_disconnect");
    } catch {
      // the state events tell what really happened
    }
  },

  async getState() {
    if (!IS_DESKTOP) return "down";
    try {
      const state: unknown = await invoke("tunnel_state");
      return isTunnelState(state) ? state : "down";
    } catch {
      return "down";
    }
  },

  async getStats() {
    if (!IS_DESKTOP) return { rxBytes: 0, txBytes: 0, handshakeAgeSec: null, connectedAt: null };
    const raw: unknown = await invoke("tunnel_stats");
    const r = record(raw);
    return {
      rxBytes: count(r.rxBytes),
      txBytes: count(r.txBytes),
      handshakeAgeSec: countOrNull(r.handshakeAgeSec),
      connectedAt: countOrNull(r.connectedAt),
    };
  },

  removeConfiguration() {
    return KestrunTunnelModule.disconnect();
  },

  async ping(host, port, timeoutMs) {
    if (!IS_DESKTOP) return null;
    try {
      const ms: unknown = await invoke("ping", { host, port, timeoutMs });
      return typeof ms === "number" ? ms : null;
    } catch {
      return null;
    }
  },

  listApps() {
    return Promise.resolve([]);
  },

  addListener(_event, handler) {
    const target = eventHub();
    target.handlers.push(handler);
    if (!target.listening) {
      target.listening = true;
      listen("tunnel-state", (payload) => dispatch(target, payload));
    }
    return () => {
      target.handlers = target.handlers.filter((h) => h !== handler);
    };
  },
};
