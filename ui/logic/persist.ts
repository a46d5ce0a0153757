// The preferences record in page storage (written through one queue), the secrets kept by the
// shell, and plain page-storage items. Nothing here fails towards the caller.
import { getEnv, invoke, IS_DESKTOP } from "./bridge";
import { getMemory, getState, SETTINGS_FIELDS, type Prefs } from "./store";

export const PREFS_KEY = "kestrun.prefs.v1";
export type SecretName = "accessKey" | "wgPrivateKey" | "proxyLinks" | "deviceId";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The stored record, or an empty object when it is absent, unreadable or not an object. */
export async function readPrefs(): Promise<Prefs> {
  try {
    const text = getEnv().storage.getItem(PREFS_KEY);
    if (text === null) return {};
    const value: unknown = JSON.parse(text);
    return isRecord(value) ? value : {};
  } catch {
    return {};
  }
}

let queue: Promise<void> = Promise.resolve();

/** Queues a write of the whole record behind every earlier one; the record is serialised when it runs. */
export function writePrefs(record: Prefs): Promise<void> {
  const write = queue.then(() => {
    try {
      getEnv().storage.setItem(PREFS_KEY, JSON.stringify(record));
    } catch {
      // a failed write must not stop the ones queued behind it
    }
  });
  queue = write;
  return write;
}

/** Copies settings, language and place from the store into `prefs` and writes it. */
export function savePrefs(): Promise<void> {
  const s = getState();
  const prefs = getMemory().prefs;
  for (const field of SETTINGS_FIELDS) {
    const value = s.settings[field];
    (prefs as Record<string, unknown>)[field] = Array.isArray(value) ? [...value] : value;
  }
  prefs.lang = s.lang;
  prefs.exitId = s.exitId;
  prefs.fastest = s.fastest;
  // A snapshot, so a later change to `prefs` cannot alter what this write stores.
  return writePrefs({ ...prefs });
}

const SECRET_PREFIX = "secret.";

export async function getSecret(name: SecretName): Promise<string | null> {
  try {
    if (IS_DESKTOP) {
      const value = await invoke("secret_get", { name });
      return typeof value === "string" ? value : null;
    }
    return getEnv().storage.getItem(SECRET_PREFIX + name);
  } catch {
    return null;
  }
}

/** True when the value was stored. */
export async function setSecret(name: SecretName, value: string): Promise<boolean> {
  try {
    if (IS_DESKTOP) await invoke("secret_set", { name, value });
    else getEnv().storage.setItem(SECRET_PREFIX + name, value);
    return true;
  } catch {
    return false;
  }
}

export async function removeSecret(name: SecretName): Promise<void> {
  try {
    if (IS_DESKTOP) await invoke("secret_remove", { name });
    else getEnv().storage.removeItem(SECRET_PREFIX + name);
  } catch {
    // nothing to tell the user: the next start reads whatever is left
  }
}

export function getPlain(key: string): Promise<string | null> {
  try {
    return Promise.resolve(getEnv().storage.getItem(key));
  } catch {
    return Promise.resolve(null);
  }
}

export function setPlain(key: string, value: string): Promise<void> {
  try {
    getEnv().storage.setItem(key, value);
  } catch {
    // ignored: the secret holds the same value
  }
  return Promise.resolve();
}
