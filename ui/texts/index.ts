// Text tables, one file per language and layer. Layering and lookup live in the localisation engine.
import { EN_BASE } from "./en.base";
import { EN_DESKTOP } from "./en.desktop";
import { EN_SUPPLEMENTARY } from "./en.supplementary";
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
import type { Lang, LangTables, PluralTable } from "./types";

export type * from "./types";

export const TABLES: Readonly<Record<Lang, Readonly<LangTables>>> = {
  en: { base: EN_BASE, supplementary: EN_SUPPLEMENTARY, desktop: EN_DESKTOP },
  fr: { base: FR_BASE, supplementary: FR_SUPPLEMENTARY, desktop: FR_DESKTOP },
  ru: { base: RU_BASE, supplementary: RU_SUPPLEMENTARY, desktop: RU_DESKTOP },
  zh: { base: ZH_BASE, supplementary: ZH_SUPPLEMENTARY, desktop: ZH_DESKTOP },
};

// English and Chinese read right with the plain texts and the callers' one-day and one-device keys.
export const PLURALS: Readonly<Record<Lang, PluralTable>> = {
  en: {},
  fr: FR_PLURALS,
  ru: RU_PLURALS,
  zh: {},
};
