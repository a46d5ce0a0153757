import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { act, renderHook } from "@testing-library/react";
import { PLURALS, TABLES } from "../texts";
import shownOnDesktop from "../texts/fixtures/en-desktop-shown.json";
import {
  chineseLocaleIsSimplified,
  createLocalizer,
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
import { getState, setState } from "./store";
import type { Lang } from "../texts";
import { installTestEnv } from "./testing";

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

describe("every language on the desktop", () => {
  // Shared texts that already read right in the shell, so the language has no desktop variant.
  const SHARED_ON_DESKTOP: Partial<Record<Lang, readonly string[]>> = { zh: ["con.offS"] };
  const variants = new Set(shownOnDesktop.variants);

  it.each(LANGS)("%s shows its own text for every key the desktop shows", (lang) => {
    const own = TABLES[lang];
    const ownText = (key: string): string | undefined =>
      own.desktop[key] ?? own.supplementary[key] ?? own.base[key];
    const localizer = createLocalizer(TABLES, () => true, {}, PLURALS);
    localizer.setLang(lang);
    const foreign = Object.keys(shownOnDesktop.shown).filter((key) => {
      const variant = variants.has(key) && !SHARED_ON_DESKTOP[lang]?.includes(key);
      const expected = ownText(variant ? `${key}@desktop` : key);
      return expected === undefined || localizer.t(key) !== expected;
    });
    expect(foreign).toEqual([]);
  });

  it("tray labels follow Russian", async () => {
    const te = installTestEnv();
    await setLanguage("ru");
    expect(te.shell.callsOf("set_tray_labels")).toEqual([
      { open: "Открыть Kestrun", disconnect: "Отключиться", quit: "Выйти из Kestrun" },
    ]);
  });
});
