// Localisation: layered text tables per language, desktop wording, fall-backs, placeholders, the
// starting language and the tray labels that follow it.
import { useSyncExternalStore } from "react";
import {
  PLURALS,
  TABLES,
  type Lang,
  type LangTables,
  type PluralTable,
  type TextKey,
} from "../texts";
import { getEnv, invoke, IS_DESKTOP, perEnv } from "./bridge";
import { SUPPORT_EMAIL, WEB_DOMAIN } from "./deployment";
import { savePrefs } from "./persist";
import { setState, useAppState, type Notice, type NoticeParam, type PublicIp } from "./store";

export const LANGS: readonly Lang[] = ["en", "fr", "ru", "zh"];

export const LANG_NAMES: Readonly<Record<Lang, string>> = {
  en: "English",
  fr: "Français",
  ru: "Русский",
  zh: "简体中文",
};

export type LangScript = "latin" | "cyrillic" | "cjk";
export const LANG_SCRIPT: Readonly<Record<Lang, LangScript>> = {
  en: "latin",
  fr: "latin",
  ru: "cyrillic",
  zh: "cjk",
};

export function isLang(value: unknown): value is Lang {
  return typeof value === "string" && (LANGS as readonly string[]).includes(value);
}

export type TextParams = Readonly<Record<string, string | number>>;

/** Values of this build that the tables name by placeholder; a caller's own parameters win. */
export const DEPLOYMENT_PARAMS: TextParams = { email: SUPPORT_EMAIL, domain: WEB_DOMAIN };

const DESKTOP_SUFFIX = "@desktop";
type Layered = ReadonlyMap<string, string>;

function layer(...tables: Readonly<Record<string, string>>[]): Layered {
  const map = new Map<string, string>();
  for (const table of tables) for (const [k, v] of Object.entries(table)) map.set(k, v);
  return map;
}

/** Each language's table, later layers winning; beneath its own, Russian keeps the English later additions. */
export function layerTables(src: Readonly<Record<Lang, LangTables>>): Record<Lang, Layered> {
  return {
    en: layer(src.en.base, src.en.supplementary, src.en.desktop),
    fr: layer(src.fr.base, src.fr.supplementary, src.fr.desktop),
    ru: layer(
      src.en.supplementary,
      src.en.desktop,
      src.ru.base,
      src.ru.supplementary,
      src.ru.desktop,
    ),
    zh: layer(src.zh.base, src.zh.supplementary, src.zh.desktop),
  };
}

export function fillPlaceholders(text: string, params?: TextParams): string {
  if (!params) return text;
  let out = text;
  for (const [name, value] of Object.entries(params))
    out = out.split(`{${name}}`).join(String(value));
  return out;
}

/** The engine over any tables; the page's own `t` below takes only the English table's keys. */
export interface Localizer {
  t(key: string, params?: TextParams): string;
  /** `t` for a text that shows `count`: the language's form for that count, if it has one. */
  tCount(key: string, count: number, params?: TextParams): string;
  getLang(): Lang;
  setLang(code: Lang): void;
  subscribe(listener: () => void): () => void;
}

/** A lookup over the given tables; `desktop` is asked at each lookup; `fixed` fills every text. */
export function createLocalizer(
  src: Readonly<Record<Lang, LangTables>>,
  desktop: () => boolean,
  fixed: TextParams = {},
  plurals: Readonly<Partial<Record<Lang, PluralTable>>> = {},
): Localizer {
  const tables = layerTables(src);
  const rules = new Map<Lang, Intl.PluralRules>();
  let lang: Lang = "en";
  let listeners: (() => void)[] = [];
  const find = (table: Layered, key: string): string | undefined =>
    (desktop() ? table.get(key + DESKTOP_SUFFIX) : undefined) ?? table.get(key);
  const lookup = (key: string): string => find(tables[lang], key) ?? find(tables.en, key) ?? key;
  const category = (count: number): Intl.LDMLPluralRule => {
    let r = rules.get(lang);
    if (!r) rules.set(lang, (r = new Intl.PluralRules(lang)));
    return r.select(count);
  };
  return {
    t(key, params) {
      return fillPlaceholders(lookup(key), { ...fixed, ...params });
    },
    tCount(key, count, params) {
      // Forms are the current language's own: another language's form would be the wrong words.
      const forms = plurals[lang]?.[key as TextKey];
      const form = forms && Number.isFinite(count) ? forms[category(count)] : undefined;
      return fillPlaceholders(form ?? lookup(key), { ...fixed, ...params });
    },
    getLang: () => lang,
    setLang(code) {
      if (code === lang) return;
      lang = code;
      for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.push(listener);
      return () => {
        listeners = listeners.filter((l) => l !== listener);
      };
    },
  };
}

// The page's engine: one per page life, so a fresh one starts in English again.
const current = perEnv(() => createLocalizer(TABLES, () => IS_DESKTOP, DEPLOYMENT_PARAMS, PLURALS));

export function t(key: TextKey, params?: TextParams): string {
  return current().t(key, params);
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

/** The text of `key` in the form the current language uses for `count`. */
export function tCount(key: TextKey, count: number, params?: TextParams): string {
  return current().tCount(key, count, params);
}

export function getLang(): Lang {
  return current().getLang();
}

export function setLang(code: Lang): void {
  current().setLang(code);
}

export function subscribeLang(listener: () => void): () => void {
  return current().subscribe(listener);
}

export interface LangView {
  t: typeof t;
  tCount: typeof tCount;
  lang: Lang;
  script: LangScript;
}

/** For screens: the lookup and the current language, refreshed when the language changes. */
export function useLang(): LangView {
  const lang = useSyncExternalStore(subscribeLang, getLang, getLang);
  return { t, tCount, lang, script: LANG_SCRIPT[lang] };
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
