// Production wiring: the one place where the logic meets the real window, clock, storage and shell.
import type { Path } from "../nav/paths";
import type { Env, KeyValueStorage } from "./env";

type Navigate = (path: Path) => void;
let navigateTo: Navigate | null = null;

/** The page's start-up installs the navigation here; until it does, navigation requests are dropped. */
export function setNavigationHandler(handler: Navigate | null): void {
  navigateTo = handler;
}

const win: (Window & { kestrunShell?: unknown }) | undefined =
  typeof window === "undefined" ? undefined : (window as Window & { kestrunShell?: unknown });

function pageStorage(): KeyValueStorage {
  // localStorage itself may throw on access (storage disabled); every call goes through it afresh.
  return {
    getItem: (k) => globalThis.localStorage.getItem(k),
    setItem: (k, v) => globalThis.localStorage.setItem(k, v),
    removeItem: (k) => globalThis.localStorage.removeItem(k),
  };
}

function preferredLocales(): readonly string[] {
  const nav = globalThis.navigator as Navigator | undefined;
  if (nav?.languages && nav.languages.length > 0) return [...nav.languages];
  if (nav?.language) return [nav.language];
  try {
    const locale = new Intl.DateTimeFormat().resolvedOptions().locale;
    if (locale) return [locale];
  } catch {
    // fall through to the default
  }
  return ["en-US"];
}

async function openExternal(url: string, shell: unknown): Promise<void> {
  const s = shell as {
    invoke?: (c: string, a: Record<string, unknown>) => Promise<unknown>;
  } | null;
  if (s && typeof s.invoke === "function") {
    // Same road as the page's window-opening override, but the failure comes back to us.
    await s.invoke("open_url", { url });
    return;
  }
  const opened = win?.open(url, "_blank", "noopener");
  if (opened === null || opened === undefined) {
    // A mailto: handed to the browser may legitimately return no window; only https needs one.
    if (!url.toLowerCase().startsWith("mailto:"))
      throw new Error("the address could not be opened");
  }
}

export function productionEnv(): Env {
  const shell = win?.kestrunShell ?? null;
  return {
    // Timers and the clock are read at call time so that a faked global clock also applies.
    now: () => Date.now(),
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
    setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
    clearInterval: (h) => globalThis.clearInterval(h as ReturnType<typeof setInterval>),
    randomBytes: (n) => globalThis.crypto.getRandomValues(new Uint8Array(n)),
    storage: pageStorage(),
    clipboard: {
      readText: () => globalThis.navigator.clipboard.readText(),
      writeText: (text) => globalThis.navigator.clipboard.writeText(text),
    },
    openUrl: (url) => openExternal(url, shell),
    fetch: (url, init) => globalThis.fetch(url, init),
    navigate: (path) => navigateTo?.(path),
    shell,
    userAgent: globalThis.navigator?.userAgent ?? "",
    locales: preferredLocales,
  };
}
