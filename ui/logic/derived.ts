// Labels and flags derived from the state record, and the formatting of volumes, durations and
// dates. Pure: nothing here changes anything.
import { maskKey } from "./keys";
import { getEnv } from "./bridge";
import { getLang, t, tCount } from "./i18n";
import type { AppState, LinkState } from "./store";

const DAY_MS = 86_400_000;
const MIDDLE_DOT = " \u00b7 ";

/** The current language's decimal mark: "12,3 Go" in French, "12.3 GB" in English. */
function decimalMark(): string {
  try {
    const parts = new Intl.NumberFormat(getLang()).formatToParts(1.5);
    return parts.find((p) => p.type === "decimal")?.value ?? ".";
  } catch {
    return ".";
  }
}

/**
 * Rounds value / 10^shift to `decimals` places, half-way values up, and writes it with the
 * language's decimal mark. Scaling by a power of ten first keeps exact decimal half-way values
 * exact (1150000 bytes is 1.2 MB, where binary floating point would give 1.1).
 */
function decimal(value: number, shift: number, decimals: number): string {
  const scaled = Math.floor(value / 10 ** (shift - decimals) + 0.5);
  if (decimals === 0) return String(scaled);
  const unit = 10 ** decimals;
  const whole = Math.floor(scaled / unit);
  const fraction = String(scaled - whole * unit).padStart(decimals, "0");
  return `${whole}${decimalMark()}${fraction}`;
}

// ---- formatting ----

/** Whole days until `when`, rounded up; 0 once it has passed. */
export function daysLeft(when: number, now: number = getEnv().now()): number {
  if (when <= now) return 0;
  return Math.ceil((when - now) / DAY_MS);
}

function isoDay(when: number): string {
  const d = new Date(when);
  const pad = (n: number, width = 2): string => String(n).padStart(width, "0");
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}

export function formatDate(when: number): string {
  try {
    const format = new Intl.DateTimeFormat(getLang(), {
      day: "numeric",
      month: "short",
      year: "numeric",
    });
    return format.format(new Date(when));
  } catch {
    return isoDay(when);
  }
}

/** Hours:minutes:seconds, each at least two digits; hours are never cut. */
export function clock(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const pad = (n: number): string => String(n).padStart(2, "0");
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  return `${pad(h)}:${pad(m)}:${pad(total % 60)}`;
}

/** Between a number and its unit: the two never part at the end of a line ("12,3 Go"). */
const NBSP = "\u00a0";

/** Decimal units: GB and MB with one decimal, kB with none. */
export function volume(bytes: number): string {
  const kb = bytes / 1000;
  if (kb >= 1_000_000) return `${decimal(bytes, 9, 1)}${NBSP}${t("x.gb")}`;
  if (kb >= 1000) return `${decimal(bytes, 6, 1)}${NBSP}${t("x.mb")}`;
  return `${decimal(bytes, 3, 0)}${NBSP}${t("x.kb")}`;
}

/** Gigabytes with fewer decimals as the number grows: 123, 12.3, 1.23. */
export function gigabytes(bytes: number): string {
  const g = bytes / 1e9;
  const decimals = g >= 100 ? 0 : g >= 10 ? 1 : 2;
  return `${decimal(bytes, 9, decimals)}${NBSP}${t("x.gb")}`;
}

// ---- key and quota ----

type KeyState = Pick<AppState, "expiresAt" | "keyExpired">;
type QuotaState = Pick<AppState, "quotaKnown" | "quotaUnlimited" | "quotaBytes" | "usedBytes">;

/** -1 when the key has no expiry. */
export function daysLeftOf(state: Pick<AppState, "expiresAt">): number {
  return state.expiresAt === null ? -1 : daysLeft(state.expiresAt);
}

export function keyEndsSoon(state: KeyState): boolean {
  const days = daysLeftOf(state);
  return !state.keyExpired && days >= 0 && days <= 3;
}

export function quotaExhausted(
  state: Pick<AppState, "quotaUnlimited" | "quotaBytes" | "usedBytes">,
): boolean {
  return !state.quotaUnlimited && state.quotaBytes > 0 && state.usedBytes >= state.quotaBytes;
}

export function quotaLabel(state: QuotaState): string {
  if (!state.quotaKnown) return t("x.keyNotActive");
  if (state.quotaUnlimited) return t("x.unlimitedUsed", { used: gigabytes(state.usedBytes) });
  return `${gigabytes(state.usedBytes)} / ${gigabytes(state.quotaBytes)}`;
}

export function keyStatusChipLabel(state: KeyState): string {
  if (state.keyExpired) return t("key.exT");
  const days = daysLeftOf(state);
  if (days < 0) return t("tab.active");
  if (days === 0) return t("key.activeToday");
  if (days === 1) return t("key.activeOne");
  return tCount("key.active", days, { days });
}

export function keyEndsSoonTitle(state: Pick<AppState, "expiresAt">): string {
  const days = daysLeftOf(state);
  if (days === 0) return t("key.soToday");
  if (days === 1) return t("key.soTomorrow");
  const shown = Math.max(0, days);
  return tCount("key.soT", shown, { days: shown });
}

/** "day" or "days" in the plural form the count takes in the current language. */
export function dayUnit(days: number): string {
  return tCount(days === 1 ? "key.dayOne" : "key.days", days);
}

export function keyEndLabel(state: Pick<AppState, "expiresAt">): string {
  if (state.expiresAt === null) return t("ph");
  const days = daysLeft(state.expiresAt);
  return `${formatDate(state.expiresAt)}${MIDDLE_DOT}${days}${NBSP}${dayUnit(days)}`;
}

export function tabletKeyStatusLabel(state: KeyState): string {
  if (state.keyExpired) return t("key.exT");
  const days = daysLeftOf(state);
  return days >= 0 ? tCount("tab.keyOk", days, { days }) : t("tab.active");
}

export function maskedKey(state: Pick<AppState, "accessKey">): string {
  return maskKey(state.accessKey);
}

// ---- devices ----

export function deviceTotal(state: Pick<AppState, "deviceCount" | "devices">): number {
  return Math.max(state.deviceCount, state.devices.length);
}

export function devicesOfLabel(state: Pick<AppState, "deviceCount" | "devices">): string {
  const n = deviceTotal(state);
  return n === 1 ? t("key.devOfOne") : tCount("key.devOf", n, { n });
}

// ---- connection ----

export function linkStateText(link: LinkState | string): string {
  if (link === "on") return t("x.stateOn");
  if (link === "busy") return t("x.stateBusy");
  if (link === "error") return t("x.stateError");
  return t("x.stateOff");
}

export type HomeVariant = "expired" | "firstConnection" | "offline" | "failed" | "normal";

/** Which home takes the screen: the first rule that holds. */
export function homeVariant(
  state: Pick<AppState, "keyExpired" | "link" | "firstConnectionPending" | "offline">,
): HomeVariant {
  if (state.keyExpired && state.link !== "on") return "expired";
  if (state.firstConnectionPending) return "firstConnection";
  if (state.offline && state.link !== "on") return "offline";
  if (state.link === "error") return "failed";
  return "normal";
}
