import {
  clock,
  daysLeft,
  daysLeftOf,
  deviceTotal,
  devicesOfLabel,
  formatDate,
  gigabytes,
  keyEndLabel,
  keyEndsSoon,
  keyEndsSoonTitle,
  keyStatusChipLabel,
  linkStateText,
  maskedKey,
  quotaExhausted,
  quotaLabel,
  tabletKeyStatusLabel,
  volume,
} from "./derived";
import type { TextKey } from "../texts";
import { setLang, t } from "./i18n";
import { installTestEnv } from "./testing";

const NOW = Date.UTC(2026, 4, 10, 12, 0, 0);
const DAY = 86_400_000;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  installTestEnv();
});
afterEach(() => {
  vi.useRealTimers();
});

const GB = t("x.gb");
const MB = t("x.mb");
const KB = t("x.kb");

describe("formatting", () => {
  it.each([
    [NOW + 1000, 1],
    [NOW + DAY, 1],
    [NOW + DAY + 1000, 2],
    [NOW + 10 * DAY - 1, 10],
    [NOW, 0],
    [NOW - 5 * DAY, 0],
  ])("daysLeft(%i) = %i", (when, days) => {
    expect(daysLeft(when, NOW)).toBe(days);
  });

  it("counts days from the injected clock by default", () => {
    expect(daysLeft(NOW + DAY + 1)).toBe(2);
  });

  it.each([
    [0, `0\u00a0${KB}`],
    [999, `1\u00a0${KB}`],
    [499, `0\u00a0${KB}`],
    [500, `1\u00a0${KB}`],
    [999_499, `999\u00a0${KB}`],
    [1_500_000, `1.5\u00a0${MB}`],
    [1_150_000, `1.2\u00a0${MB}`],
    [999_999_999, `1000.0\u00a0${MB}`],
    [2_500_000_000, `2.5\u00a0${GB}`],
    [1_250_000_000, `1.3\u00a0${GB}`],
    [12_345_000_000_000, `12345.0\u00a0${GB}`],
  ])("volume(%i) = %s", (bytes, text) => {
    expect(volume(bytes)).toBe(text);
  });

  it.each([
    [123_456_789_012, `123\u00a0${GB}`],
    [100_000_000_000, `100\u00a0${GB}`],
    [12_340_000_000, `12.3\u00a0${GB}`],
    [12_350_000_000, `12.4\u00a0${GB}`],
    [1_234_000_000, `1.23\u00a0${GB}`],
    [1_005_000_000, `1.01\u00a0${GB}`],
    [0, `0.00\u00a0${GB}`],
    [99_999_999_999, `100.0\u00a0${GB}`],
  ])("gigabytes(%i) = %s", (bytes, text) => {
    expect(gigabytes(bytes)).toBe(text);
  });

  it.each([
    [3725.9, "01:02:05"],
    [-5, "00:00:00"],
    [360_000, "100:00:00"],
    [59, "00:00:59"],
    [Number.NaN, "00:00:00"],
  ])("clock(%d) = %s", (seconds, text) => {
    expect(clock(seconds)).toBe(text);
  });

  it("writes dates in the current language", () => {
    const when = Date.UTC(2026, 0, 15, 12);
    const english = formatDate(when);
    expect(english).toContain("2026");
    expect(english).toContain("15");
    setLang("fr");
    expect(formatDate(when)).not.toBe(english);
    expect(formatDate(when)).toContain("2026");
  });
});

it("falls back to a UTC year-month-day date when locale formatting fails", () => {
  vi.spyOn(Intl, "DateTimeFormat").mockImplementation(() => {
    throw new RangeError("no locale data");
  });
  try {
    expect(formatDate(Date.UTC(2026, 0, 5, 23, 30))).toBe("2026-01-05");
  } finally {
    vi.restoreAllMocks();
  }
});

describe("key and quota", () => {
  const key = (expiresAt: number | null, keyExpired = false) => ({ expiresAt, keyExpired });

  it.each([
    [key(NOW + 3 * DAY), true],
    [key(NOW + 3 * DAY + 1), false],
    [key(NOW + 1000), true],
    [key(NOW - DAY), true],
    [key(NOW + DAY, true), false],
    [key(null), false],
  ])("keyEndsSoon(%o) = %s", (state, soon) => {
    expect(keyEndsSoon(state)).toBe(soon);
  });

  it("has -1 days left without an expiry", () => {
    expect(daysLeftOf({ expiresAt: null })).toBe(-1);
    expect(daysLeftOf({ expiresAt: NOW + DAY })).toBe(1);
  });

  it.each([
    [{ quotaUnlimited: false, quotaBytes: 0, usedBytes: 5 }, false],
    [{ quotaUnlimited: true, quotaBytes: 10, usedBytes: 50 }, false],
    [{ quotaUnlimited: false, quotaBytes: 10, usedBytes: 10 }, true],
    [{ quotaUnlimited: false, quotaBytes: 10, usedBytes: 9 }, false],
  ])("quotaExhausted(%o) = %s", (state, spent) => {
    expect(quotaExhausted(state)).toBe(spent);
  });

  it("labels the quota", () => {
    const base = { quotaKnown: true, quotaUnlimited: false, quotaBytes: 50e9, usedBytes: 12.34e9 };
    expect(quotaLabel({ ...base, quotaKnown: false })).toBe(t("x.keyNotActive"));
    expect(quotaLabel(base)).toBe(`12.3\u00a0${GB} / 50.0\u00a0${GB}`);
    expect(quotaLabel({ ...base, quotaUnlimited: true })).toBe(
      t("x.unlimitedUsed", { used: `12.3\u00a0${GB}` }),
    );
  });

  it.each([
    [key(NOW + DAY, true), "key.exT", {}],
    [key(null), "tab.active", {}],
    [key(NOW - DAY), "key.activeToday", {}],
    [key(NOW + DAY), "key.activeOne", {}],
    [key(NOW + 5 * DAY), "key.active", { days: 5 }],
  ])("chip label of %o uses %s", (state, textKey, params) => {
    expect(keyStatusChipLabel(state)).toBe(t(textKey as TextKey, params));
  });

  it.each([
    [NOW - DAY, "key.soToday", {}],
    [NOW + DAY, "key.soTomorrow", {}],
    [NOW + 3 * DAY, "key.soT", { days: 3 }],
  ])("ends-soon title at %i uses %s", (expiresAt, textKey, params) => {
    expect(keyEndsSoonTitle({ expiresAt })).toBe(t(textKey as TextKey, params));
  });

  it("writes the end date with the days left", () => {
    expect(keyEndLabel({ expiresAt: null })).toBe(t("ph"));
    const one = NOW + DAY;
    expect(keyEndLabel({ expiresAt: one })).toBe(
      `${formatDate(one)} \u00b7 1\u00a0${t("key.dayOne")}`,
    );
    const twelve = NOW + 12 * DAY;
    expect(keyEndLabel({ expiresAt: twelve })).toBe(
      `${formatDate(twelve)} \u00b7 12\u00a0${t("key.days")}`,
    );
  });

  it.each([
    [key(NOW + DAY, true), "key.exT", {}],
    [key(NOW + 4 * DAY), "tab.keyOk", { days: 4 }],
    [key(NOW - DAY), "tab.keyOk", { days: 0 }],
    [key(null), "tab.active", {}],
  ])("tablet label of %o uses %s", (state, textKey, params) => {
    expect(tabletKeyStatusLabel(state)).toBe(t(textKey as TextKey, params));
  });

  it("masks the key in use", () => {
    expect(maskedKey({ accessKey: "KST-AB12-CD34-EF56" })).toBe(
      "KST-\u2022\u2022\u2022\u2022-\u2022\u2022\u2022\u2022-EF56",
    );
  });
});

describe("devices and link", () => {
  const device = (id: string) => ({ id, name: "", addedAt: null, isCurrent: false });

  it("counts the larger of the reported and listed devices", () => {
    expect(deviceTotal({ deviceCount: 2, devices: [device("a"), device("b"), device("c")] })).toBe(
      3,
    );
    expect(deviceTotal({ deviceCount: 2, devices: [] })).toBe(2);
    expect(devicesOfLabel({ deviceCount: 1, devices: [] })).toBe(t("key.devOfOne"));
    expect(devicesOfLabel({ deviceCount: 0, devices: [device("a"), device("b")] })).toBe(
      t("key.devOf", { n: 2 }),
    );
  });

  it.each([
    ["on", "x.stateOn"],
    ["busy", "x.stateBusy"],
    ["error", "x.stateError"],
    ["off", "x.stateOff"],
    ["weird", "x.stateOff"],
  ])("link %s reads %s", (link, textKey) => {
    expect(linkStateText(link)).toBe(t(textKey as TextKey));
  });
});

describe("counts and decimals in each language", () => {
  const at = (days: number) => ({ expiresAt: NOW + days * DAY, keyExpired: false });
  const endDays = (days: number): string =>
    keyEndLabel({ expiresAt: NOW + days * DAY }).split(" \u00b7 ")[1] ?? "";

  it.each([
    ["en", 0, "0\u00a0days"],
    ["en", 1, "1\u00a0day"],
    ["en", 21, "21\u00a0days"],
    // an expired key: French takes the singular for 0 as for 1
    ["fr", 0, "0\u00a0jour"],
    ["fr", 1, "1\u00a0jour"],
    ["fr", 2, "2\u00a0jours"],
    ["fr", 21, "21\u00a0jours"],
    ["ru", 0, "0\u00a0дней"],
    ["ru", 1, "1\u00a0день"],
    ["ru", 2, "2\u00a0дня"],
    ["ru", 4, "4\u00a0дня"],
    ["ru", 5, "5\u00a0дней"],
    ["ru", 11, "11\u00a0дней"],
    ["ru", 12, "12\u00a0дней"],
    ["ru", 21, "21\u00a0день"],
    ["ru", 22, "22\u00a0дня"],
    ["ru", 25, "25\u00a0дней"],
    ["ru", 101, "101\u00a0день"],
    ["ru", 111, "111\u00a0дней"],
    ["zh", 0, "0\u00a0天"],
    ["zh", 21, "21\u00a0天"],
  ] as const)("%s: the end date reads %i days as %s", (lang, days, text) => {
    setLang(lang);
    expect(endDays(days)).toBe(text);
  });

  it.each([
    ["en", 2, "Active · 2\u00a0days left", "Your key ends in 2\u00a0days"],
    ["fr", 3, "Active · 3\u00a0jours restants", "Votre clé expire dans 3\u00a0jours"],
    ["ru", 2, "Активен · осталось 2\u00a0дня", "Ключ истекает через 2\u00a0дня"],
    ["ru", 3, "Активен · осталось 3\u00a0дня", "Ключ истекает через 3\u00a0дня"],
    ["ru", 21, "Активен · остался 21\u00a0день", "Ключ истекает через 21\u00a0день"],
    ["ru", 30, "Активен · осталось 30\u00a0дней", "Ключ истекает через 30\u00a0дней"],
    ["zh", 2, "有效 · 还剩 2\u00a0天", "密钥将在 2\u00a0天后到期"],
  ] as const)("%s with %i days: chip %s, title %s", (lang, days, chip, title) => {
    setLang(lang);
    expect(keyStatusChipLabel(at(days))).toBe(chip);
    expect(keyEndsSoonTitle(at(days))).toBe(title);
  });

  it.each([
    ["fr", 0, "0\u00a0jour restant"],
    ["fr", 1, "1\u00a0jour restant"],
    ["ru", 1, "Остался 1\u00a0день"],
    ["ru", 3, "Осталось 3\u00a0дня"],
    ["ru", 0, "Осталось 0\u00a0дней"],
  ] as const)("%s: the tablet label with %i days reads %s", (lang, days, text) => {
    setLang(lang);
    expect(tabletKeyStatusLabel(at(days))).toBe(text);
  });

  it.each([
    ["en", 0, "0 of 3\u00a0devices"],
    ["fr", 0, "0\u00a0appareil sur 3"],
    ["fr", 2, "2\u00a0appareils sur 3"],
    ["ru", 0, "0 из 3\u00a0устройств"],
    ["ru", 2, "2 из 3\u00a0устройств"],
  ] as const)("%s: %i devices read %s", (lang, n, text) => {
    setLang(lang);
    expect(devicesOfLabel({ deviceCount: n, devices: [] })).toBe(text);
  });

  it.each([
    ["en", "1.5\u00a0MB", "12.3\u00a0GB", "1.2\u00a0MB"],
    ["fr", "1,5\u00a0Mo", "12,3\u00a0Go", "1,2\u00a0Mo"],
    ["ru", "1,5\u00a0МБ", "12,3\u00a0ГБ", "1,2\u00a0МБ"],
    ["zh", "1.5\u00a0MB", "12.3\u00a0GB", "1.2\u00a0MB"],
  ] as const)("%s writes decimals as %s and %s, rounding as before", (lang, mb, gb, halfUp) => {
    setLang(lang);
    expect(volume(1_500_000)).toBe(mb);
    expect(gigabytes(12_340_000_000)).toBe(gb);
    expect(volume(1_150_000)).toBe(halfUp);
  });

  it("writes a French quota with decimal commas", () => {
    setLang("fr");
    const quota = { quotaKnown: true, quotaUnlimited: false, quotaBytes: 50e9, usedBytes: 1.234e9 };
    expect(quotaLabel(quota)).toBe("1,23\u00a0Go / 50,0\u00a0Go");
  });
});
