// Access-key text (format, normalisation, masking) and this machine's identity toward the service.
import { isDeviceId } from "./api";
import { DESKTOP_OS, getEnv, invoke, perEnv } from "./bridge";
import { getPlain, getSecret, setPlain, setSecret } from "./persist";
import { getMemory, getState, setState } from "./store";

/** "KST-" and three groups of four characters from A-Z and 0-9. */
export const KEY_FORMAT = /^KST-[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}$/;

const BULLETS = "\u2022".repeat(4);

/** The canonical form of a typed or pasted key; a text that cannot be one comes back as typed. */
export function normalizeKey(text: string): string {
  let chars = text.toUpperCase().replace(/[^A-Z0-9]/g, "");
  if (chars.length === 12) chars = `KST${chars}`;
  if (/^KST[A-Z0-9]{12}$/.test(chars)) {
    return `KST-${chars.slice(3, 7)}-${chars.slice(7, 11)}-${chars.slice(11, 15)}`;
  }
  return text.toUpperCase().replace(/\s/g, "");
}

export function isKey(text: string): boolean {
  return KEY_FORMAT.test(text);
}

/** Prefix and last group only: "KST-••••-••••-" and the last four characters. */
export function maskKey(key: string): string {
  const tail = key.length >= 4 ? key.slice(-4) : BULLETS;
  return `KST-${BULLETS}-${BULLETS}-${tail}`;
}

const DEVICE_ID_ITEM = "deviceId";

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

const local = perEnv(() => ({
  pendingId: null as Promise<string> | null,
  name: "",
  copiedTimer: null as unknown,
}));

/**
 * This machine's id: the stored one (secret first, then the plain copy) or 16 fresh random bytes.
 * Both copies are rewritten, so either one alone restores the other at the next start.
 */
export function deviceId(): Promise<string> {
  const known = getMemory().deviceId;
  if (known !== null) return Promise.resolve(known);
  // Two callers at start must not each create a different id.
  const l = local();
  l.pendingId ??= createDeviceId().finally(() => {
    l.pendingId = null;
  });
  return l.pendingId;
}

async function createDeviceId(): Promise<string> {
  let id = await getSecret("deviceId");
  if (!isDeviceId(id)) id = await getPlain(DEVICE_ID_ITEM);
  if (!isDeviceId(id)) id = hex(getEnv().randomBytes(16));
  await setSecret("deviceId", id);
  await setPlain(DEVICE_ID_ITEM, id);
  getMemory().deviceId = id;
  return id;
}

export const NAME_LIMIT = 80;

function fallbackName(): string {
  if (DESKTOP_OS === "macos") return "Mac";
  if (DESKTOP_OS === "windows") return "Windows PC";
  return "Linux PC";
}

/** Asks the shell for the host's name once; a failure leaves the default name. */
export async function loadDeviceName(): Promise<void> {
  try {
    const name = await invoke("device_name");
    local().name = typeof name === "string" ? name.trim() : "";
  } catch {
    local().name = "";
  }
}

/** The name sent to the service, at most 80 characters. */
export function deviceName(): string {
  return Array.from(local().name || fallbackName())
    .slice(0, NAME_LIMIT)
    .join("");
}

// ---- the key field and the key on the account screen ----

export const KEY_COPIED_MS = 2000;

export function setKeyField(text: string): void {
  setState({ keyField: text.toUpperCase() });
}

export async function pasteKey(): Promise<void> {
  try {
    const key = normalizeKey(await getEnv().clipboard.readText());
    if (key !== "") setState({ keyField: key });
  } catch {
    // clipboard refused: pasting does nothing
  }
}

export function toggleKeyRevealed(): void {
  setState((s) => ({ keyRevealed: !s.keyRevealed }));
}

export function hideKey(): void {
  setState({ keyRevealed: false });
}

export async function copyKey(): Promise<void> {
  const key = getState().accessKey;
  if (!key) return;
  const env = getEnv();
  try {
    await env.clipboard.writeText(key);
  } catch {
    return;
  }
  const l = local();
  if (l.copiedTimer !== null) env.clearTimeout(l.copiedTimer);
  setState({ keyCopied: true });
  l.copiedTimer = env.setTimeout(() => {
    l.copiedTimer = null;
    setState({ keyCopied: false });
  }, KEY_COPIED_MS);
}
