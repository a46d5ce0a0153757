// A whole fake environment for logic tests: memory storage, fake shell and fetch, recorded
// navigation and URL opening. Timers and the clock go through the globals, so vi.useFakeTimers()
// controls them.
import { vi } from "vitest";
import { installEnv } from "../bridge";
import type { Env, KeyValueStorage } from "../env";
import { startLogic } from "../start";
import { resetStore } from "../store";
import { FakeFetch } from "./fetch";
import { FakeShell } from "./shell";

export class MemoryStorage implements KeyValueStorage {
  readonly items = new Map<string, string>();
  failReads = false;
  failWrites = false;
  getItem(key: string): string | null {
    if (this.failReads) throw new Error("storage unavailable");
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error("storage full");
    this.items.set(key, value);
  }
  removeItem(key: string): void {
    if (this.failWrites) throw new Error("storage unavailable");
    this.items.delete(key);
  }
}

export interface TestEnv {
  env: Env;
  storage: MemoryStorage;
  shell: FakeShell;
  api: FakeFetch;
  clipboard: { text: string; fail: boolean };
  opened: string[];
  navigations: string[];
  /** When set, openUrl rejects. */
  openFails: { value: boolean };
}

export interface TestEnvOptions {
  /** false: no shell injected (a plain browser). */
  desktop?: boolean;
  userAgent?: string;
  locales?: string[];
}

/** Builds and installs a fresh fake environment, resets the store and starts the logic as the page does. */
export function installTestEnv(options: TestEnvOptions = {}): TestEnv {
  const storage = new MemoryStorage();
  const shell = new FakeShell();
  const api = new FakeFetch();
  const clipboard = { text: "", fail: false };
  const opened: string[] = [];
  const navigations: string[] = [];
  const openFails = { value: false };
  let counter = 0;
  const env: Env = {
    now: () => Date.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
    randomBytes: (n) => Uint8Array.from({ length: n }, () => (counter++ * 37 + 11) & 0xff),
    storage,
    clipboard: {
      readText: () =>
        clipboard.fail ? Promise.reject(new Error("denied")) : Promise.resolve(clipboard.text),
      writeText: (text) => {
        if (clipboard.fail) return Promise.reject(new Error("denied"));
        clipboard.text = text;
        return Promise.resolve();
      },
    },
    openUrl: (url) => {
      if (openFails.value) return Promise.reject(new Error("no handler"));
      opened.push(url);
      return Promise.resolve();
    },
    fetch: api.fetch,
    navigate: (path) => {
      navigations.push(path);
    },
    shell: options.desktop === false ? null : shell,
    userAgent: options.userAgent ?? "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15",
    locales: () => options.locales ?? ["en-US"],
  };
  resetStore();
  installEnv(env);
  startLogic();
  return { env, storage, shell, api, clipboard, opened, navigations, openFails };
}

/** Lets every pending promise callback run (and timers due at the current fake time). */
export async function flush(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0);
}

/** Moves fake time forward, running timers and the promise callbacks between them. */
export async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}
