// A scripted desktop shell: answers commands from a handler table, records every call, emits events.
import type { KestrunShell, ShellCommand, TunnelState } from "../bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface ShellCall {
  command: string;
  args: Record<string, unknown>;
}

export class FakeShell implements KestrunShell {
  readonly calls: ShellCall[] = [];
  readonly secrets = new Map<string, string>();
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, ((payload: unknown) => void)[]>();

  constructor() {
    this.on("secret_get", (a) => this.secrets.get(String(a.name)) ?? null);
    this.on("secret_set", (a) => {
      this.secrets.set(String(a.name), String(a.value));
      return null;
    });
    this.on("secret_remove", (a) => {
      this.secrets.delete(String(a.name));
      return null;
    });
    this.on("device_name", () => "test-pc");
    this.on("set_tray_labels", () => null);
    this.on("open_url", () => null);
    this.on("tunnel_state", () => this.tunnel);
    this.on("tunnel_prepare", () => true);
    this.on("tunnel_connect", () => null);
    this.on("tunnel_disconnect", () => null);
    this.on("tunnel_stats", () => ({
      rxBytes: 0,
      txBytes: 0,
      handshakeAgeSec: null,
      connectedAt: null,
    }));
    this.on("ping", () => null);
    this.on("plugin:autostart|is_enabled", () => false);
    this.on("plugin:autostart|enable", () => null);
    this.on("plugin:autostart|disable", () => null);
  }

  /** Sets the answer of a command. A handler that throws makes the command fail with that value. */
  on(command: ShellCommand, handler: Handler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** Makes a command fail with the given value (the shell's error text, usually). */
  fail(command: ShellCommand, error: unknown = "backend"): this {
    return this.on(command, () => {
      throw error;
    });
  }

  /** The tunnel state this shell reports. */
  tunnel: TunnelState = "down";

  /** Tunnel state answered by tunnel_state, and emitted as an event when `emit` is set. */
  setTunnelState(state: TunnelState, emit = true): void {
    this.tunnel = state;
    this.on("tunnel_state", () => this.tunnel);
    if (emit) this.emit("tunnel-state", state);
  }

  /**
   * Acts like the shell in front of a working helper: a connect reports "connecting", then "up"
   * `upAfterMs` later (as the status poller would); a disconnect reports "disconnecting" and "down".
   * Statistics show traffic only while `traffic` is set, so a silent place can be modelled.
   */
  simulateTunnel(options: { traffic?: boolean; upAfterMs?: number } = {}): {
    traffic: boolean;
    rxBytes: number;
  } {
    const sim = { traffic: options.traffic ?? true, rxBytes: 1200 };
    const upAfter = options.upAfterMs ?? 100;
    let upAt: number | null = null;
    this.on("tunnel_connect", () => {
      this.setTunnelState("connecting");
      setTimeout(() => {
        if (this.tunnel !== "connecting") return;
        upAt = Date.now();
        this.setTunnelState("up");
      }, upAfter);
      return null;
    });
    this.on("tunnel_disconnect", () => {
      if (this.tunnel !== "down") {
        this.setTunnelState("disconnecting");
        this.setTunnelState("down");
      }
      return null;
    });
    this.on("tunnel_stats", () =>
      this.tunnel === "up" && sim.traffic
        ? { rxBytes: sim.rxBytes, txBytes: 300, handshakeAgeSec: 1, connectedAt: upAt }
        : {
            rxBytes: 0,
            txBytes: 0,
            handshakeAgeSec: null,
            connectedAt: this.tunnel === "up" ? upAt : null,
          },
    );
    this.setTunnelState("down", false);
    return sim;
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const handler = this.handlers.get(command);
    if (!handler) return Promise.reject(`command ${command} not found`);
    return Promise.resolve().then(() => handler(args));
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    const list = this.listeners.get(event) ?? [];
    list.push(handler);
    this.listeners.set(event, list);
    return Promise.resolve(() => {
      this.listeners.set(
        event,
        (this.listeners.get(event) ?? []).filter((h) => h !== handler),
      );
    });
  }

  emit(event: string, payload: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload);
  }

  /** Arguments of every call of one command, in order. */
  callsOf(command: ShellCommand): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  count(command: ShellCommand): number {
    return this.callsOf(command).length;
  }
}
