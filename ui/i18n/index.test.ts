import type { LangTables, PluralTable } from "../texts";
import { createLocalizer, fillPlaceholders, type Lang } from ".";

// Small tables in the shape of ui/texts: the layering rules, not the words, are under test.
const FIXTURE: Record<Lang, LangTables> = {
  en: {
    base: { hello: "Hello", "con.offS": "Tap to connect", onlyEn: "English only", dup: "en base" },
    supplementary: { "x.ms": "ms", dup: "en supplementary" },
    desktop: { "con.offS@desktop": "Click to connect", "x.trayOpen": "Open" },
  },
  fr: {
    base: { hello: "Bonjour", "con.offS": "Touchez pour vous connecter", dup: "fr base" },
    supplementary: { "x.ms": "ms" },
    desktop: { "con.offS@desktop": "Cliquez pour vous connecter" },
  },
  ru: {
    base: { hello: "Привет", "con.offS": "Нажмите, чтобы подключиться", dup: "ru base" },
    supplementary: {},
    desktop: {},
  },
  zh: {
    base: { hello: "你好", "con.offS": "点按连接" },
    supplementary: {},
    desktop: {},
  },
};

describe("lookup", () => {
  function localizer(lang: Lang, desktop: boolean) {
    const l = createLocalizer(FIXTURE, () => desktop);
    l.setLang(lang);
    return l;
  }

  it.each([
    ["en", false, "hello", "Hello"],
    ["fr", false, "hello", "Bonjour"],
    ["en", true, "con.offS", "Click to connect"],
    ["en", false, "con.offS", "Tap to connect"],
    ["fr", true, "con.offS", "Cliquez pour vous connecter"],
    // Where Russian lacks a desktop text, the English desktop wording wins over its own shared text.
    ["ru", true, "con.offS", "Click to connect"],
    ["ru", false, "con.offS", "Нажмите, чтобы подключиться"],
    // Chinese lacks this desktop variant: its own shared text, not the English variant.
    ["zh", true, "con.offS", "点按连接"],
    ["fr", false, "onlyEn", "English only"],
    ["zh", false, "missing.key", "missing.key"],
    ["en", false, "dup", "en supplementary"],
    ["ru", false, "dup", "ru base"],
    ["en", false, "con.offS@android", "con.offS@android"],
  ] as const)("%s (desktop %s): %s -> %s", (lang, desktop, key, text) => {
    expect(localizer(lang, desktop).t(key)).toBe(text);
  });

  it("fills every occurrence of each placeholder and leaves unknown ones", () => {
    expect(fillPlaceholders("{n} of {n} on {place}", { n: 3 })).toBe("3 of 3 on {place}");
    expect(fillPlaceholders("no placeholder", { n: 3 })).toBe("no placeholder");
    expect(fillPlaceholders("{a}{b}", { a: "{b}", b: "x" })).toBe("xx");
  });

  describe("counted texts", () => {
    const PLURAL_FIXTURE: Partial<Record<Lang, PluralTable>> = {
      fr: { "key.days": { one: "jour" } },
      ru: { "key.days": { one: "{n} день", few: "{n} дня" } },
    };
    const FORMS_FIXTURE: Record<Lang, LangTables> = {
      ...FIXTURE,
      en: { ...FIXTURE.en, base: { ...FIXTURE.en.base, "key.days": "{n} days" } },
      fr: { ...FIXTURE.fr, base: { ...FIXTURE.fr.base, "key.days": "jours" } },
      ru: { ...FIXTURE.ru, base: { ...FIXTURE.ru.base, "key.days": "{n} дней" } },
      zh: { ...FIXTURE.zh, base: { ...FIXTURE.zh.base, "key.days": "{n} 天" } },
    };

    it.each([
      ["fr", 0, "jour"],
      ["fr", 1, "jour"],
      ["fr", 2, "jours"],
      ["ru", 1, "1 день"],
      ["ru", 21, "21 день"],
      ["ru", 3, "3 дня"],
      ["ru", 24, "24 дня"],
      // no "many" form here: the plain text serves
      ["ru", 5, "5 дней"],
      ["ru", 11, "11 дней"],
      ["ru", 111, "111 дней"],
      // languages without forms keep their plain text and take none from the others
      ["en", 1, "1 days"],
      ["zh", 1, "1 天"],
    ] as const)("%s with %i: %s", (lang, n, text) => {
      const l = createLocalizer(FORMS_FIXTURE, () => true, {}, PLURAL_FIXTURE);
      l.setLang(lang);
      expect(l.tCount("key.days", n, { n })).toBe(text);
    });

    it("uses the plain text for a count that is not a number", () => {
      const l = createLocalizer(FORMS_FIXTURE, () => true, {}, PLURAL_FIXTURE);
      l.setLang("ru");
      expect(l.tCount("key.days", Number.NaN, { n: "?" })).toBe("? дней");
    });
  });

  it("tells listeners about a change of language, and only about a change", () => {
    const l = createLocalizer(FIXTURE, () => false);
    const heard: Lang[] = [];
    const stop = l.subscribe(() => heard.push(l.getLang()));
    l.setLang("en");
    l.setLang("ru");
    l.setLang("ru");
    stop();
    l.setLang("fr");
    expect(heard).toEqual(["ru"]);
  });
});
