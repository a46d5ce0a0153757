// The page's only road to the platform: the injected environment (clock, timers, storage, network,
// shell, ...) and the desktop shell's commands and events, typed once here.
import type { Env } from "./env";
import { productionEnv } from "./wiring";

// ---- Shell command table ----

export type TunnelState = "down" | "connecting" | "up" | "disconnecting";
export const TUNNEL_STATES: readonly TunnelState[] = ["down", "connecting", "up", "disconnecting"];

export function isTunnelState(value: unknown): value is TunnelState {
  return typeof value === "string" && (TUNNEL_STATES as readonly string[]).includes(value);
}

/** Engine parameters of the helper's tunnel request, one variant per engine. */
export type HelperEngine =
  | {
      engine: "wireguard";
      private_key: string;
      address: string;
      address6: string;
      server_public: string;
      server: string;
      port: number;
    }
  | { engine: "hysteria2"; server: string; port: number; password: string; sni: string }
  | {
      engine: "reality";
      server: string;
      port: number;
      uuid: string;
      flow: string;
      sni: string;
      fingerprint: string;
      public_key: string;
      short_id: string;
    };

/** The helper's `Tunnel` record, carried by `tunnel_connect`. */
export interface HelperTunnel {
  allow_lan: boolean;
  kill_switch: boolean;
  engine: HelperEngine;
}

export interface TunnelStats {
  rxBytes: number;
  txBytes: number;
  handshakeAgeSec: number | null;
  connectedAt: number | null;
}

type NoArgs = Record<never, never>;

/** Each shell command with its argument object and its result. */
export interface ShellCommands {
  tunnel_prepare: { args: NoArgs; result: boolean };
  tunnel_connect: { args: { tunnel: HelperTunnel }; result: null };
  tunnel_disconnect: { args: NoArgs; result: null };
  tunnel_state: { args: NoArgs; result: TunnelState };
  tunnel_stats: { args: NoArgs; result: TunnelStats };
  ping: { args: { host: string; port: number; timeoutMs: number }; result: number | null };
  device_name: { args: NoArgs; result: string };
  secret_get: { args: { name: string }; result: string | null };
  secret_set: { args: { name: string; value: string }; result: null };
  secret_remove: { args: { name: string }; result: null };
  open_url: { args: { url: string }; result: null };
  set_tray_labels: { args: { open: string; disconnect: string; quit: string }; result: null };
  "plugin:autostart|enable": { args: NoArgs; result: null };
  "plugin:autostart|disable": { args: NoArgs; result: null };
  "plugin:autostart|is_enabled": { args: NoArgs; result: boolean };
}
export type ShellCommand = keyof ShellCommands;
export type CommandArgs<C extends ShellCommand> = ShellCommands[C]["args"];
export type CommandResult<C extends ShellCommand> = ShellCommands[C]["result"];

/** Argument kinds as the shell checks them before a command runs. */
export type ArgKind = "text" | "u16" | "u32" | "tunnel";

/** The same table at run time: argument names and kinds, for checks shared with the shell side. */
export const SHELL_COMMANDS: {
  readonly [C in ShellCommand]: { readonly [A in keyof CommandArgs<C>]: ArgKind };
} = {
  tunnel_prepare: {},
  tunnel_connect: { tunnel: "tunnel" },
  tunnel_disconnect: {},
  tunnel_state: {},
  tunnel_stats: {},
  ping: { host: "text", port: "u16", timeoutMs: "u32" },
  device_name: {},
  secret_get: { name: "text" },
  secret_set: { name: "text", value: "text" },
  secret_remove: { name: "text" },
  open_url: { url: "text" },
  set_tray_labels: { open: "text", disconnect: "text", quit: "text" },
  "plugin:autostart|enable": {},
  "plugin:autostart|disable": {},
  "plugin:autostart|is_enabled": {},
};

/** Shell events and their payloads. */
export interface ShellEvents {
  "tunnel-state": unknown;
}

// ---- Injected environment ----

/** What window.kestrunShell offers; anything else injected under that name is not the shell. */
export interface KestrunShell {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): unknown;
}

let current: Env | null = null;

export function getEnv(): Env {
  if (!current) current = productionEnv();
  return current;
}

function shellOf(value: unknown): KestrunShell | null {
  if (typeof value !== "object" || value === null) return null;
  const s = value as Partial<Record<"invoke" | "listen", unknown>>;
  return typeof s.invoke === "function" && typeof s.listen === "function"
    ? (value as KestrunShell)
    : null;
}

export type DesktopOs = "windows" | "macos" | "linux";

function osOf(userAgent: string): DesktopOs {
  if (/windows/i.test(userAgent)) return "windows";
  if (/mac os x|macintosh/i.test(userAgent)) return "macos";
  return "linux";
}

/** True inside the desktop shell. Decided when the environment is installed (once, at load). */
export let IS_DESKTOP = false;
/** null outside the shell. */
export let DESKTOP_OS: DesktopOs | null = null;

export const DESKTOP_VERSION = "0.1.0";
export const DESKTOP_BUILD = 1;

function decide(env: Env): void {
  IS_DESKTOP = shellOf(env.shell) !== null;
  DESKTOP_OS = IS_DESKTOP ? osOf(env.userAgent) : null;
}

/** Installs the environment; the production one is installed at load, tests install fakes. */
export function installEnv(env: Env): void {
  current = env;
  decide(env);
}

decide(getEnv());

/** Resolves after `ms` on the injected clock. */
export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => {
    getEnv().setTimeout(resolve, ms);
  });
}

/**
 * State that lives as long as one environment (one page life): a freshly installed environment
 * starts from `fresh()` again, so tests and a reloaded page never see an older life's flags.
 */
export function perEnv<T>(fresh: () => T): () => T {
  let held: { env: Env; value: T } | null = null;
  return () => {
    const env = getEnv();
    if (held?.env !== env) held = { env, value: fresh() };
    return held.value;
  };
}

// ---- Commands and events ----

export class BridgeError extends Error {
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.name = "BridgeError";
    this.code = code;
  }
}

type ArgsParam<C extends ShellCommand> = keyof CommandArgs<C> extends never
  ? [args?: CommandArgs<C>]
  : [args: CommandArgs<C>];

/**
 * Calls a shell command. The shell's failure value is passed through as the rejection, untouched,
 * so callers can read its text. Outside the shell this fails with code "unsupported".
 */
export async function invoke<C extends ShellCommand>(
  command: C,
  ...[args]: ArgsParam<C>
): Promise<CommandResult<C>> {
  const shell = shellOf(getEnv().shell);
  if (!shell) throw new BridgeError("unsupported", "not in the desktop app");
  return (await shell.invoke(command, { ...(args ?? {}) })) as CommandResult<C>;
}

/** Subscribes to a shell event; does nothing outside the shell, and a failure to subscribe is ignored. */
export function listen<E extends keyof ShellEvents>(
  event: E,
  handler: (payload: ShellEvents[E]) => void,
): void {
  const shell = shellOf(getEnv().shell);
  if (!shell) return;
  try {
    const r = shell.listen(event, handler);
    if (r instanceof Promise) r.catch(() => undefined);
  } catch {
    // no events then: the controller still learns the state from its own calls
  }
}
