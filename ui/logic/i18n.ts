// Localisation as the logic uses it: the page's texts started with this build's values, notices and
// the public address in the language of the moment, the starting language and the tray labels that
// follow it. The lookup itself lives below the logic (ui/i18n), where the theme can reach it too.
import { isLang, setLang, startTexts, t, useLang, type TextParams } from "../i18n";
import type { Lang } from "../texts";
import { getEnv, invoke, IS_DESKTOP } from "./bridge";
import { SUPPORT_EMAIL, WEB_DOMAIN } from "./deployment";
import { savePrefs } from "./persist";
import { setState, useAppState, type Notice, type NoticeParam, type PublicIp } from "./store";

export {
  createLocalizer,
  fillPlaceholders,
  getLang,
  isLang,
  LANG_NAMES,
  LANG_SCRIPT,
  LANGS,
  layerTables,
  setLang,
  subscribeLang,
  t,
  tCount,
  useLang,
  type LangScript,
  type LangView,
  type Localizer,
  type TextParams,
} from "../i18n";

/** Values of this build that the tables name by placeholder; a caller's own parameters win. */
export const DEPLOYMENT_PARAMS: TextParams = { email: SUPPORT_EMAIL, domain: WEB_DOMAIN };

/** A page life's texts: English first, the desktop wording inside the shell, this build's values. */
export function startPageTexts(): void {
  startTexts({ desktop: () => IS_DESKTOP, fixed: DEPLOYMENT_PARAMS });
}

/** A value held as it is or as a text key, in the current language. */
function shown<T extends NoticeParam>(value: T): string | number {
  return typeof value === "object" ? t(value.key) : value;
}

/** The notice in the current language; its text parameters are translated along with it. */
export function noticeText(notice: Notice | null): string {
  if (!notice) return "";
  const params: Record<string, string | number> = {};
  for (const [name, value] of Object.entries(notice.params ?? {})) params[name] = shown(value);
  return t(notice.key, params);
}

/** The public address, or "unreachable" in the current language; empty before any read. */
export function publicIpText(ip: PublicIp): string {
  return String(shown(ip));
}

/** For screens: the banner's text, in the language shown now; empty when there is no notice. */
export function useNotice(): string {
  useLang();
  return noticeText(useAppState((s) => s.notice));
}

// ---- starting language ----

function splitTag(tag: string): string[] {
  return tag
    .replaceAll("_", "-")
    .split("-")
    .map((p) => p.toLowerCase());
}

/** Simplified unless the script says otherwise or, with no script, the region is TW, HK or MO. */
export function chineseLocaleIsSimplified(tag: string, script?: string, region?: string): boolean {
  const parts = splitTag(tag);
  const s = script || parts.find((p) => p.length === 4);
  if (s) return s.toLowerCase() === "hans";
  const r = (region || parts.slice(1).find((p) => p.length === 2) || "").toUpperCase();
  return r !== "TW" && r !== "HK" && r !== "MO";
}

/** The language to start with when none is stored. */
export function systemLang(): Lang {
  try {
    const tag = getEnv().locales()[0] ?? "en-US";
    const language = splitTag(tag)[0] ?? "";
    if (language === "zh") return chineseLocaleIsSimplified(tag) ? "zh" : "en";
    return isLang(language) ? language : "en";
  } catch {
    return "en";
  }
}

// ---- tray labels and the language setting ----

/** On the desktop the tray menu speaks the page's language; a refusal changes nothing. */
export async function sendTrayLabels(): Promise<void> {
  if (!IS_DESKTOP) return;
  try {
    await invoke("set_tray_labels", {
      open: t("x.trayOpen"),
      disconnect: t("x.trayDisconnect"),
      quit: t("x.trayQuit"),
    });
  } catch {
    // the tray keeps its previous labels
  }
}

export async function setLanguage(code: Lang): Promise<void> {
  setLang(code);
  void sendTrayLabels();
  setState({ lang: code });
  await savePrefs();
}
