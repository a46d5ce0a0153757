import { describe, expect, it } from "vitest";
import shownFixture from "./fixtures/en-desktop-shown.json";
import keyLists from "./fixtures/key-lists.json";
import { PLURALS, TABLES, type Lang, type TextTable } from "./index";

const LANGS: readonly Lang[] = ["en", "fr", "ru", "zh"];
const EN = TABLES.en;
const sorted = (keys: Iterable<string>): string[] => [...keys].sort();

function layers(lang: Lang): TextTable[] {
  const own = TABLES[lang];
  // Russian keeps the English supplementary and desktop texts beneath its own tables.
  return lang === "ru"
    ? [EN.supplementary, EN.desktop, own.base, own.supplementary, own.desktop]
    : [own.base, own.supplementary, own.desktop];
}

/** Every (language, key, text) of the tables as stored, each layer once. */
function allEntries(): [Lang, string, string][] {
  return LANGS.flatMap((lang) =>
    Object.values(TABLES[lang]).flatMap((table: TextTable) =>
      Object.entries(table).map(([key, text]): [Lang, string, string] => [lang, key, text]),
    ),
  );
}

function english(key: string): string {
  const text = EN.base[key] ?? EN.supplementary[key] ?? EN.desktop[key];
  if (text === undefined) throw new Error(`no English text for ${key}`);
  return text;
}

describe("key sets", () => {
  const desktopFor: Record<Lang, string[]> = {
    en: keyLists.desktop,
    fr: keyLists.desktop,
    ru: keyLists.desktop,
    zh: keyLists.desktop.filter((k) => !keyLists.zhDesktopMissing.includes(k)),
  };

  // 25 desktop names, and the desktop wording of the slow-line tip and of a machine the tunnel
  // cannot run on, which the shared texts word for a phone.
  it("the lists hold 333 base, 37 supplementary and 27 desktop names", () => {
    expect(new Set(keyLists.base).size).toBe(333);
    expect(new Set(keyLists.supplementary).size).toBe(37);
    expect(new Set(keyLists.desktop).size).toBe(27);
  });

  it.each(LANGS)("%s has exactly the listed keys in each layer", (lang) => {
    expect(sorted(Object.keys(TABLES[lang].base))).toEqual(sorted(keyLists.base));
    expect(sorted(Object.keys(TABLES[lang].supplementary))).toEqual(sorted(keyLists.supplementary));
    expect(sorted(Object.keys(TABLES[lang].desktop))).toEqual(sorted(desktopFor[lang]));
  });

  it.each(LANGS)("%s: no key is in two of its own layers", (lang) => {
    const seen = new Set<string>();
    for (const table of Object.values(TABLES[lang])) {
      for (const key of Object.keys(table)) {
        expect(seen.has(key), `${lang}: ${key} is in two layers`).toBe(false);
        seen.add(key);
      }
    }
  });

  it.each([
    ["en", 397],
    ["fr", 397],
    ["ru", 397],
    ["zh", 396],
  ] as const)("%s layers into %i keys", (lang, total) => {
    expect(new Set(layers(lang).flatMap((t) => Object.keys(t))).size).toBe(total);
  });

  it("desktop tables hold only desktop-only keys and variants of existing keys", () => {
    const desktopOnly = [
      "x.openAtLogin",
      "x.openAtLoginS",
      "x.trayOpen",
      "x.trayDisconnect",
      "x.trayQuit",
    ];
    for (const key of Object.keys(EN.desktop)) {
      if (desktopOnly.includes(key)) continue;
      expect(key, key).toMatch(/@desktop$/);
      const shared = key.slice(0, -"@desktop".length);
      expect(
        EN.base[shared] ?? EN.supplementary[shared],
        `${shared} has no shared text`,
      ).toBeDefined();
    }
  });
});

describe("English texts shown on the desktop", () => {
  const shown: Record<string, string> = shownFixture.shown;
  const variants = new Set(shownFixture.variants);

  const desktopText = (key: string): string | undefined =>
    EN.desktop[`${key}@desktop`] ?? EN.desktop[key] ?? EN.supplementary[key] ?? EN.base[key];

  it("the variant list names exactly the @desktop keys", () => {
    const fromTable = Object.keys(EN.desktop)
      .filter((k) => k.endsWith("@desktop"))
      .map((k) => k.slice(0, -"@desktop".length));
    expect(sorted(fromTable)).toEqual(sorted(variants));
  });

  it("every shown key reads as listed, character for character", () => {
    const keys = Object.keys(shown).filter((k) => k !== "x.articleFail");
    const actual = Object.fromEntries(keys.map((k) => [k, desktopText(k)]));
    const expected = Object.fromEntries(keys.map((k) => [k, shown[k]]));
    expect(actual).toEqual(expected);
  });

  // The lookup fills these two from the deployment (tested with it in the logic).
  it("the failure article ends with the support address placeholder", () => {
    expect(desktopText("x.articleFail")).toBe(`${shown["x.articleFail"]} {email}.`);
  });

  it.each(LANGS)("%s: start.domain is the web domain placeholder", (lang) => {
    expect(TABLES[lang].base["start.domain"]).toBe("{domain}");
  });

  it("every base key is covered either by a shown text or by the never-shown list", () => {
    const covered = new Set([...Object.keys(shown), ...keyLists.desktopNeverShows, "start.domain"]);
    const android = (k: string) => k.endsWith("@android");
    const missing = [...keyLists.base, ...keyLists.supplementary].filter(
      (k) => !covered.has(k) && !android(k),
    );
    expect(missing).toEqual([]);
  });
});

const PLACEHOLDER = /\{([^{}]*)\}/g;
const placeholders = (text: string): string[] =>
  sorted(Array.from(text.matchAll(PLACEHOLDER), (m) => m[1] ?? ""));

describe("placeholders", () => {
  // Which keys carry which placeholder, as the callers fill them.
  const USED_IN: Record<string, string[]> = {
    place: [
      "con.onS",
      "con.destValue",
      "con.eRetry",
      "con.fS",
      "con.mT",
      "con.mB",
      "x.destTrying",
      "con.mS",
      "key.onS",
      "tab.onS",
      "x.connectedTo",
    ],
    days: ["key.active", "key.soT", "tab.keyOk"],
    n: ["key.devOf", "tab.devs", "tab.devOf", "x.apps"],
    v: ["key.rUpdS", "tab.rUpdS"],
    b: ["key.rUpdS", "tab.rUpdS"],
    date: ["x.deviceAdded"],
    used: ["x.unlimitedUsed"],
    // filled by the lookup from the deployment
    email: ["help.ctNoMail", "x.articleFail", "x.articleFail@android", "x.articleFail@desktop"],
    domain: ["start.domain"],
    proto: ["x.protoNoAnswer"],
  };

  it.each(Object.entries(USED_IN))("English carries {%s} in exactly its keys", (name, keys) => {
    const carriers = [EN.base, EN.supplementary, EN.desktop].flatMap((t) =>
      Object.entries(t)
        .filter(([, text]) => placeholders(text).includes(name))
        .map(([key]) => key),
    );
    expect(sorted(carriers)).toEqual(sorted(keys));
  });

  it.each(LANGS.filter((l) => l !== "en"))(
    "%s keeps the English placeholders of every key",
    (lang) => {
      for (const table of Object.values(TABLES[lang])) {
        for (const [key, text] of Object.entries(table)) {
          expect(placeholders(text), `${lang} ${key}`).toEqual(placeholders(english(key)));
        }
      }
    },
  );
});

describe("plural forms", () => {
  // The integer categories each language tells apart beyond its plain text.
  const NEEDED: Record<Lang, Intl.LDMLPluralRule[]> = {
    en: [],
    fr: ["one"],
    ru: ["one", "few", "many"],
    zh: [],
  };

  it.each(LANGS)("%s has a form for every category it needs, for each counted key", (lang) => {
    for (const [key, forms] of Object.entries(PLURALS[lang])) {
      expect(sorted(Object.keys(forms ?? {})), `${lang} ${key}`).toEqual(sorted(NEEDED[lang]));
    }
  });

  it.each(LANGS)("%s: every form keeps the placeholders of its key", (lang) => {
    for (const [key, forms] of Object.entries(PLURALS[lang])) {
      for (const [category, text] of Object.entries(forms ?? {}))
        expect(placeholders(text), `${lang} ${key} ${category}`).toEqual(
          placeholders(english(key)),
        );
    }
  });

  it("Russian counted texts no longer clip the word for days", () => {
    const texts = [
      ...Object.values(TABLES.ru).flatMap((t: TextTable) => Object.values(t)),
      ...Object.values(PLURALS.ru).flatMap((f) => Object.values(f ?? {})),
    ];
    expect(texts.filter((text) => /(^|[^а-яё])дн\./iu.test(text))).toEqual([]);
  });
});

describe("shape rules", () => {
  const base = (lang: Lang, key: string): string => {
    const text = TABLES[lang].base[key];
    if (text === undefined) throw new Error(`${lang}: no ${key}`);
    return text;
  };

  it.each(LANGS)("%s: auto is a short form, a spaced middle dot and a long form", (lang) => {
    const parts = base(lang, "auto").split(" · ");
    expect(parts).toHaveLength(2);
    expect(parts[0]?.trim()).not.toBe("");
    expect(parts[0]).not.toMatch(/[\s·]$|^\s/);
    expect(parts[1]?.trim()).not.toBe("");
  });

  it.each(LANGS)(
    "%s: key status texts open with one status word and a spaced middle dot",
    (lang) => {
      const words = ["key.active", "key.activeOne", "key.activeToday"].map((key) => {
        const m = /^(\S+) · (\S.*)$/s.exec(base(lang, key));
        expect(m, `${lang} ${key}: ${base(lang, key)}`).not.toBeNull();
        return m?.[1];
      });
      // The compact chip drops the word, so all three must drop the same one.
      expect(new Set(words).size).toBe(1);
    },
  );

  it.each(LANGS)("%s: the placeholder dash is an em dash", (lang) => {
    expect(base(lang, "ph")).toBe("—");
  });

  const ARTICLES = /^x\.article(Use|Fail|Privacy|Slow)(@desktop|@android)?$/;

  it.each(LANGS)("%s: articles keep the English paragraphs and step numbers", (lang) => {
    const keys = layers(lang).flatMap((t) => Object.keys(t).filter((k) => ARTICLES.test(k)));
    expect(keys.length).toBeGreaterThanOrEqual(7);
    for (const table of Object.values(TABLES[lang])) {
      for (const [key, text] of Object.entries(table)) {
        if (!ARTICLES.test(key)) continue;
        const paragraphs = text.split("\n\n");
        const englishParagraphs = english(key).split("\n\n");
        expect(paragraphs, `${lang} ${key}`).toHaveLength(englishParagraphs.length);
        paragraphs.forEach((p, i) => {
          expect(p, `${lang} ${key} ¶${i + 1}`).toBe(p.trim());
          expect(p, `${lang} ${key} ¶${i + 1}`).not.toContain("\n");
          const step = (s: string | undefined) => /^(\d{1,2})\. \S/.exec(s ?? "")?.[1] ?? null;
          expect(step(p), `${lang} ${key} ¶${i + 1}`).toBe(step(englishParagraphs[i]));
        });
      }
    }
  });

  it.each(LANGS)("%s: failure articles end with the support address", (lang) => {
    for (const table of Object.values(TABLES[lang])) {
      for (const [key, text] of Object.entries(table)) {
        if (key.startsWith("x.articleFail")) expect(text, `${lang} ${key}`).toContain("{email}");
      }
    }
  });

  it("product words and the key pattern stay as they are in every language", () => {
    for (const [lang, key, text] of allEntries()) {
      const en = english(key);
      for (const word of ["Kestrun Key", "Kestrun", "KST-XXXX-XXXX-XXXX"]) {
        if (en.includes(word)) expect(text, `${lang} ${key}`).toContain(word);
      }
    }
  });
});

describe("typography", () => {
  it("no text is empty or padded", () => {
    for (const [lang, key, text] of allEntries()) {
      expect(text.trim(), `${lang} ${key}`).not.toBe("");
      expect(text, `${lang} ${key}`).toBe(text.trim());
    }
  });

  it("ellipses are one character, and kept wherever English has one", () => {
    for (const [lang, key, text] of allEntries()) {
      expect(text, `${lang} ${key}`).not.toMatch(/\.\.|。。/);
      if (english(key).endsWith("…")) expect(text, `${lang} ${key}`).toMatch(/…$/);
    }
  });

  it("no straight quotes or apostrophes", () => {
    for (const [lang, key, text] of allEntries()) {
      expect(text, `${lang} ${key}`).not.toMatch(/["'`]/);
    }
  });

  it("English quotes with curly double quotes", () => {
    for (const [, key, text] of allEntries().filter(([l]) => l === "en")) {
      expect(text, key).not.toMatch(/[«»„]/);
      const opens = text.split("“").length;
      expect(text.split("”").length, key).toBe(opens);
    }
  });

  it("French spaces high punctuation and guillemets with no-break spaces", () => {
    for (const [, key, text] of allEntries().filter(([l]) => l === "fr")) {
      expect(text, key).not.toMatch(/[“”]/);
      // ; ! ? take a narrow no-break space, : a no-break space (or narrow), never a plain one or none.
      expect(text, key).not.toMatch(/[^\u202f][;!?]/);
      expect(text, key).not.toMatch(/[^\u00a0\u202f]:/);
      expect(text, key).not.toMatch(/«(?![\u00a0\u202f])|(?<![\u00a0\u202f])»/);
      expect(text.split("«").length, key).toBe(text.split("»").length);
    }
  });

  it("Russian uses guillemets and no space before punctuation", () => {
    for (const [, key, text] of allEntries().filter(([l]) => l === "ru")) {
      expect(text, key).not.toMatch(/[“”„]/);
      expect(text, key).not.toMatch(/\s[,.;:!?…»]/);
      expect(text.split("«").length, key).toBe(text.split("»").length);
    }
  });

  it("Chinese uses full-width punctuation after Chinese characters", () => {
    for (const [, key, text] of allEntries().filter(([l]) => l === "zh")) {
      expect(text, key).not.toMatch(/[\u3400-\u9fff\u3000-\u303f\uff00-\uffef][,.;:!?()]/);
      expect(text, key).not.toMatch(/[,;:!?()][\u3400-\u9fff]/);
      expect(text, key).not.toMatch(/[«»]/);
    }
  });
});
