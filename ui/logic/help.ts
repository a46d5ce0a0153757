// The help articles: their table, the search filter, and how an article's text becomes steps.
import type { TextKey } from "../texts";
import { t } from "./i18n";

export interface HelpArticle {
  id: "use" | "fail" | "slow" | "diag" | "privacy";
  titleKey: TextKey;
  subtitleKey: TextKey;
  icon: "bolt" | "alert" | "activity" | "refresh" | "shield";
}

export const HELP_ARTICLES: readonly HelpArticle[] = [
  { id: "use", titleKey: "help.a1", subtitleKey: "help.a1s", icon: "bolt" },
  { id: "fail", titleKey: "help.a2", subtitleKey: "help.a2s", icon: "alert" },
  { id: "slow", titleKey: "help.a3", subtitleKey: "help.a3s", icon: "activity" },
  { id: "diag", titleKey: "help.a4", subtitleKey: "help.a4s", icon: "refresh" },
  { id: "privacy", titleKey: "help.a5", subtitleKey: "help.a5s", icon: "shield" },
];

/** The articles whose title or subtitle, in the current language, contains the query. */
export function helpArticles(query: string): HelpArticle[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...HELP_ARTICLES];
  return HELP_ARTICLES.filter(
    (a) => t(a.titleKey).toLowerCase().includes(q) || t(a.subtitleKey).toLowerCase().includes(q),
  );
}

export interface ArticleStep {
  /** The step's number, or null for a plain paragraph. */
  n: number | null;
  text: string;
}

const ARTICLE_TEXT: Partial<Record<string, TextKey>> = {
  use: "x.articleUse",
  fail: "x.articleFail",
  privacy: "x.articlePrivacy",
};

const SLOW_STEPS: readonly TextKey[] = ["help.st1", "help.st2", "help.st3", "help.st4"];

/** Paragraphs cut at blank lines; "12. text" is step 12, anything else a plain paragraph. */
export function splitSteps(text: string): ArticleStep[] {
  return text
    .split("\n\n")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "")
    .map((piece) => {
      const m = /^(\d{1,2})\.\s+/.exec(piece);
      return m ? { n: Number(m[1]), text: piece.slice(m[0].length) } : { n: null, text: piece };
    });
}

/** Whether the article is told in its own paragraphs (else it is the "slow" layout). */
export const hasArticleText = (id: string): boolean => ARTICLE_TEXT[id] !== undefined;

export function articleSteps(id: string): ArticleStep[] {
  const key = ARTICLE_TEXT[id];
  if (key) return splitSteps(t(key));
  return SLOW_STEPS.map((k, i) => ({ n: i + 1, text: t(k) }));
}

export function articleTitleKey(id: string): TextKey {
  return HELP_ARTICLES.find((a) => a.id === id)?.titleKey ?? "help.a3";
}

export const CONTACT_TOPICS: readonly TextKey[] = ["help.tp1", "help.tp2", "help.tp3", "help.tp4"];
export const DEFAULT_TOPIC: TextKey = "help.tp2";
