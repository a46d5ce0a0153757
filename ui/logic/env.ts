// What the logic takes from the platform, as types only: the production values come from wiring.ts,
// the tests' fakes from testing/env.ts, and bridge.ts installs one of them.
import type { Path } from "../nav/paths";

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export type TimerHandle = unknown;

/** Everything the logic takes from the platform. */
export interface Env {
  now(): number;
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(fn: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
  /** Cryptographically random bytes. */
  randomBytes(count: number): Uint8Array;
  /** The page's key-value storage; any call may throw. */
  storage: KeyValueStorage;
  clipboard: { readText(): Promise<string>; writeText(text: string): Promise<void> };
  /** Opens an https: or mailto: address with the system's handler; rejects when that fails. */
  openUrl(url: string): Promise<void>;
  fetch(url: string, init?: RequestInit): Promise<Response>;
  /** Goes to one of the page's paths. */
  navigate(path: Path): void;
  /** The object the desktop shell injected (window.kestrunShell), or null. */
  shell: unknown;
  userAgent: string;
  /** The user's preferred locales, most preferred first; never empty. */
  locales(): readonly string[];
}
