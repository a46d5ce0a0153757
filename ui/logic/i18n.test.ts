import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { act, renderHook } from "@testing-library/react";
import { TABLES, type LangTables } from "../texts";
import {
  chineseLocaleIsSimplified,
  createLocalizer,
  fillPlaceholders,
  getLang,
  LANG_SCRIPT,
  LANGS,
  sendTrayLabels,
  setLang,
  setLanguage,
  systemLang,
  noticeText,
  t,
  useLang,
  useNotice,
} from "./i18n";
import { SUPPORT_EMAIL, WEB_DOMAIN } from "./deployment";
import { PREFS_KEY } from "./persist";
import { getState, setState, type Lang } from "./store";
import { installTestEnv } from "./testing";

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
    // Russian has no desktop texts: the English desktop wording wins over its own shared text.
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

describe("starting language", () => {
  it.each([
    ["zh-TW", "en"],
    ["zh-Hant-HK", "en"],
    ["zh-Hans-TW", "zh"],
    ["zh_CN", "zh"],
    ["zh", "zh"],
    ["zh-MO", "en"],
    ["de-DE", "en"],
    ["fr-CA", "fr"],
    ["ru-RU", "ru"],
    ["EN-gb", "en"],
    ["", "en"],
  ])("%s -> %s", (locale, lang) => {
    installTestEnv({ locales: [locale] });
    expect(systemLang()).toBe(lang);
  });

  it("takes the first preferred locale", () => {
    installTestEnv({ locales: ["ru-RU", "fr-FR"] });
    expect(systemLang()).toBe("ru");
  });

  it.each([
    ["zh", undefined, "TW", false],
    ["zh", "Hans", "TW", true],
    ["zh", "HANT", undefined, false],
    ["zh-hant", undefined, "CN", false],
    ["zh-hk", undefined, undefined, false],
    ["zh-sg", undefined, undefined, true],
  ])("Chinese %s script %s region %s simplified: %s", (tag, script, region, simplified) => {
    expect(chineseLocaleIsSimplified(tag, script, region)).toBe(simplified);
  });
});

describe("the page's language", () => {
  it("offers four languages with their scripts", () => {
    expect(LANGS).toEqual(["en", "fr", "ru", "zh"]);
    expect(LANGS.map((l) => LANG_SCRIPT[l])).toEqual(["latin", "latin", "cyrillic", "cjk"]);
  });

  it("uses the desktop wording of the real tables only in the shell", () => {
    installTestEnv();
    const desktop = t("con.offS");
    installTestEnv({ desktop: false });
    const browser = t("con.offS");
    expect(desktop).not.toBe(browser);
    expect(desktop).toBe(t("con.offS@desktop"));
  });

  it("changes language, tray labels, state and stored preferences together", async () => {
    const te = installTestEnv();
    expect(getLang()).toBe("en");
    await setLanguage("fr");
    expect(getLang()).toBe("fr");
    expect(getState().lang).toBe("fr");
    expect(JSON.parse(te.storage.getItem(PREFS_KEY) ?? "{}")).toMatchObject({ lang: "fr" });
    expect(te.shell.callsOf("set_tray_labels")).toEqual([
      { open: t("x.trayOpen"), disconnect: t("x.trayDisconnect"), quit: t("x.trayQuit") },
    ]);
  });

  it("ignores a refused tray update, and sends none outside the shell", async () => {
    const te = installTestEnv();
    te.shell.fail("set_tray_labels");
    await expect(sendTrayLabels()).resolves.toBeUndefined();
    const browser = installTestEnv({ desktop: false });
    await sendTrayLabels();
    expect(browser.shell.count("set_tray_labels")).toBe(0);
  });

  it("refreshes screens that use the language when it changes", () => {
    installTestEnv();
    const { result } = renderHook(() => useLang());
    expect([result.current.lang, result.current.script]).toEqual(["en", "latin"]);
    act(() => setLang("ru"));
    expect([result.current.lang, result.current.script]).toEqual(["ru", "cyrillic"]);
    expect(result.current.t("x.trayQuit")).toBe(t("x.trayQuit"));
  });
});

it("has an English text for every key the logic looks up", () => {
  // A misspelt key would silently show itself instead of a text.
  const english = new Set(
    Object.keys({ ...TABLES.en.base, ...TABLES.en.supplementary, ...TABLES.en.desktop }),
  );
  const dotted = /"((?:start|act|con|key|set|help|tab|x)\.[A-Za-z0-9_]+)"/g;
  const bare = /\bt\("([A-Za-z0-9_.]+)"/g;
  const missing: string[] = [];
  for (const file of readdirSync(__dirname).filter(
    (f) => f.endsWith(".ts") && !f.endsWith(".test.ts"),
  )) {
    const source = readFileSync(join(__dirname, file), "utf8");
    for (const [, key] of [...source.matchAll(dotted), ...source.matchAll(bare)]) {
      if (key && !english.has(key)) missing.push(`${file}: ${key}`);
    }
  }
  expect(missing).toEqual([]);
});

describe("the notice", () => {
  // "x.destTrying" names a place, itself a text, so both parts must follow the language.
  const trying = { key: "x.destTrying", params: { place: { key: "x.place_my" } } } as const;

  it("is shown in the language of the moment, not the one it was set in", async () => {
    installTestEnv();
    await setLanguage("fr");
    setState({ notice: trying });
    const french = noticeText(getState().notice);
    expect(french).toBe(t("x.destTrying", { place: t("x.place_my") }));

    await setLanguage("en");
    const english = noticeText(getState().notice);
    expect(english).toBe(t("x.destTrying", { place: t("x.place_my") }));
    expect(english).toContain(t("x.place_my"));
    expect(english).not.toBe(french);
  });

  it("re-renders the banner when the language changes", async () => {
    installTestEnv();
    const { result } = renderHook(() => useNotice());
    expect(result.current).toBe("");
    act(() => setState({ notice: { key: "x.keyBad" } }));
    const english = result.current;
    expect(english).toBe(t("x.keyBad"));
    await act(() => setLanguage("fr"));
    expect(result.current).toBe(t("x.keyBad"));
    expect(result.current).not.toBe(english);
  });

  it("passes plain parameters through untranslated", () => {
    installTestEnv();
    expect(noticeText({ key: "x.protoNoAnswer", params: { proto: "Hysteria2" } })).toBe(
      t("x.protoNoAnswer", { proto: "Hysteria2" }),
    );
    expect(noticeText(null)).toBe("");
  });
});

describe("deployment values in the texts", () => {
  it.each(LANGS)("%s: the lookup fills the web domain and the support address", (lang) => {
    installTestEnv();
    setLang(lang);
    expect(t("start.domain")).toBe(WEB_DOMAIN);
    expect(t("x.articleFail")).toContain(SUPPORT_EMAIL);
    expect(t("x.articleFail")).not.toContain("{email}");
  });

  it("lets a caller's own value win", () => {
    installTestEnv();
    expect(t("help.ctNoMail", { email: "other@example.com" })).toContain("other@example.com");
  });
});
