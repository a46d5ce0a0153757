// Text tables, one file per language and layer. Layering and lookup live in the localisation engine.
import { EN_BASE, type BaseKey } from "./en.base";
import { EN_DESKTOP, type DesktopKey } from "./en.desktop";
import { EN_SUPPLEMENTARY, type SupplementaryKey } from "./en.supplementary";
import { FR_BASE } from "./fr.base";
import { FR_DESKTOP } from "./fr.desktop";
import { FR_PLURALS } from "./fr.plurals";
import { FR_SUPPLEMENTARY } from "./fr.supplementary";
import { RU_BASE } from "./ru.base";
import { RU_DESKTOP } from "./ru.desktop";
import { RU_PLURALS } from "./ru.plurals";
import { RU_SUPPLEMENTARY } from "./ru.supplementary";
import { ZH_BASE } from "./zh.base";
import { ZH_DESKTOP } from "./zh.desktop";
import { ZH_SUPPLEMENTARY } from "./zh.supplementary";

export type Lang = "en" | "fr" | "ru" | "zh";

/** Every key of the English base, supplementary and desktop tables. */
export type TextKey = BaseKey | SupplementaryKey | DesktopKey;
export type { BaseKey, DesktopKey, SupplementaryKey };

export type TextTable = Readonly<Record<string, string>>;

export interface LangTables {
  base: TextTable;
  supplementary: TextTable;
  desktop: TextTable;
}

export const TABLES: Readonly<Record<Lang, Readonly<LangTables>>> = {
  en: { base: EN_BASE, supplementary: EN_SUPPLEMENTARY, desktop: EN_DESKTOP },
  fr: { base: FR_BASE, supplementary: FR_SUPPLEMENTARY, desktop: FR_DESKTOP },
  ru: { base: RU_BASE, supplementary: RU_SUPPLEMENTARY, desktop: RU_DESKTOP },
  zh: { base: ZH_BASE, supplementary: ZH_SUPPLEMENTARY, desktop: ZH_DESKTOP },
};

/**
 * Forms of a counted text by plural category (`Intl.PluralRules` of the language); a category
 * without a form, and a language without forms, use the key's plain text.
 */
export type PluralForms = Readonly<Partial<Record<Intl.LDMLPluralRule, string>>>;
export type PluralTable = Readonly<Partial<Record<TextKey, PluralForms>>>;

// English and Chinese read right with the plain texts and the callers' one-day and one-device keys.
export const PLURALS: Readonly<Record<Lang, PluralTable>> = {
  en: {},
  fr: FR_PLURALS,
  ru: RU_PLURALS,
  zh: {},
};
