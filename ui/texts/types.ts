// The tables' shapes, apart from the tables themselves: the plural tables name them, and the index
// that gathers every table must not be what they import.
import type { BaseKey } from "./en.base";
import type { DesktopKey } from "./en.desktop";
import type { SupplementaryKey } from "./en.supplementary";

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

/**
 * Forms of a counted text by plural category (`Intl.PluralRules` of the language); a category
 * without a form, and a language without forms, use the key's plain text.
 */
export type PluralForms = Readonly<Partial<Record<Intl.LDMLPluralRule, string>>>;
export type PluralTable = Readonly<Partial<Record<TextKey, PluralForms>>>;
