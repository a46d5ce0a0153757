import {
  getSecret,
  getPlain,
  PREFS_KEY,
  readPrefs,
  removeSecret,
  savePrefs,
  setPlain,
  setSecret,
  writePrefs,
} from "./persist";
import { getMemory, setState } from "./store";
import { installTestEnv, type TestEnv } from "./testing";

let t: TestEnv;
beforeEach(() => {
  t = installTestEnv();
});

describe("preferences record", () => {
  it.each([
    ["absent", null, {}],
    ["not JSON", "{nope", {}],
    ["a list", "[1,2]", {}],
    ["a plain value", "3", {}],
    ["an object", '{"lang":"fr","x":1}', { lang: "fr", x: 1 }],
  ])("reads %s as %j", async (_n, stored, expected) => {
    if (stored !== null) t.storage.items.set(PREFS_KEY, stored);
    expect(await readPrefs()).toEqual(expected);
  });

  it("reads an empty record when storage throws", async () => {
    t.storage.failReads = true;
    expect(await readPrefs()).toEqual({});
  });

  it("keeps writes in order, also after a failed one", async () => {
    const order: string[] = [];
    const real = t.storage.setItem.bind(t.storage);
    let first = true;
    t.storage.setItem = (k, v) => {
      order.push(v);
      if (first) {
        first = false;
        throw new Error("disk full");
      }
      real(k, v);
    };
    const a = writePrefs({ lang: "fr" });
    const b = writePrefs({ lang: "ru" });
    await expect(a).resolves.toBeUndefined();
    await b;
    expect(order).toEqual(['{"lang":"fr"}', '{"lang":"ru"}']);
    expect(t.storage.items.get(PREFS_KEY)).toBe('{"lang":"ru"}');
  });

  it("savePrefs overlays settings, language and place on the fields it does not know", async () => {
    getMemory().prefs = { onboarded: true, future: { a: 1 } };
    setState((s) => ({
      settings: { ...s.settings, killSwitch: true, protocol: "hysteria2" },
      lang: "zh",
      exitId: "my-1",
      fastest: false,
    }));
    await savePrefs();
    expect(JSON.parse(t.storage.items.get(PREFS_KEY) ?? "")).toEqual({
      onboarded: true,
      future: { a: 1 },
      killSwitch: true,
      allowLan: true,
      autoConnect: false,
      autoReconnect: true,
      notifyReconnect: true,
      autoUpdate: true,
      excludedApps: [],
      protocol: "hysteria2",
      lang: "zh",
      exitId: "my-1",
      fastest: false,
    });
  });
});

describe("secrets", () => {
  it("go through the shell on the desktop", async () => {
    expect(await getSecret("accessKey")).toBeNull();
    expect(await setSecret("accessKey", "KST-1")).toBe(true);
    expect(t.shell.secrets.get("accessKey")).toBe("KST-1");
    expect(await getSecret("accessKey")).toBe("KST-1");
    await removeSecret("accessKey");
    expect(t.shell.secrets.has("accessKey")).toBe(false);
    expect(t.storage.items.size).toBe(0);
  });

  it("never fail towards the caller", async () => {
    t.shell.fail("secret_get").fail("secret_set").fail("secret_remove");
    expect(await getSecret("deviceId")).toBeNull();
    expect(await setSecret("deviceId", "x")).toBe(false);
    await expect(removeSecret("deviceId")).resolves.toBeUndefined();
  });

  it("live in page storage under secret.<name> in a plain browser", async () => {
    t = installTestEnv({ desktop: false });
    expect(await setSecret("proxyLinks", "{}")).toBe(true);
    expect(t.storage.items.get("secret.proxyLinks")).toBe("{}");
    expect(await getSecret("proxyLinks")).toBe("{}");
    await removeSecret("proxyLinks");
    expect(await getSecret("proxyLinks")).toBeNull();
    t.storage.failWrites = true;
    expect(await setSecret("proxyLinks", "{}")).toBe(false);
  });
});

describe("plain items", () => {
  it("read null and ignore writes when storage fails", async () => {
    await setPlain("deviceId", "abc");
    expect(await getPlain("deviceId")).toBe("abc");
    t.storage.failReads = true;
    t.storage.failWrites = true;
    expect(await getPlain("deviceId")).toBeNull();
    await expect(setPlain("deviceId", "x")).resolves.toBeUndefined();
  });
});
