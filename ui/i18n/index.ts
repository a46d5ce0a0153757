// The language of the page: the languages and their scripts, the lookup engine over the text tables,
// and the page's current lookup. It sits below the logic so that the theme and the drawings can speak
// the language without reaching into the logic; the logic starts it for each page life.
import { useSyncExternalStore } from "react";
import {
  PLURALS,
  TABLES,
  type Lang,
  type LangTables,
  type PluralTable,
  type TextKey,
} from "../texts";

export type { Lang, TextKey };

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

// ---- the engine ----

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

// ---- the page's lookup ----

/** What a page life's texts depend on: whether the desktop wording applies, and fixed values. */
export interface TextsSetup {
  desktop: () => boolean;
  fixed: TextParams;
}

let current = createLocalizer(TABLES, () => false, {}, PLURALS);
// Held here rather than by the engine, so that a new page life keeps the screens subscribed.
const listeners = new Set<() => void>();

function changed(): void {
  for (const l of [...listeners]) l();
}

/** Starts the texts of a page life: English again, with the given desktop switch and values. */
export function startTexts(setup: TextsSetup): void {
  const was = current.getLang();
  current = createLocalizer(TABLES, setup.desktop, setup.fixed, PLURALS);
  if (was !== current.getLang()) changed();
}

export function t(key: TextKey, params?: TextParams): string {
  return current.t(key, params);
}

/** The text of `key` in the form the current language uses for `count`. */
export function tCount(key: TextKey, count: number, params?: TextParams): string {
  return current.tCount(key, count, params);
}

export function getLang(): Lang {
  return current.getLang();
}

export function setLang(code: Lang): void {
  if (code === current.getLang()) return;
  current.setLang(code);
  changed();
}

export function subscribeLang(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export interface LangView {
  t: typeof t;
  tCount: typeof tCount;
  lang: Lang;
  script: LangScript;
}

/** For components: the lookup and the current language, refreshed when the language changes. */
export function useLang(): LangView {
  const lang = useSyncExternalStore(subscribeLang, getLang, getLang);
  return { t, tCount, lang, script: LANG_SCRIPT[lang] };
}
