import {
  copyKey,
  deviceId,
  deviceName,
  KEY_FORMAT,
  loadDeviceName,
  maskKey,
  normalizeKey,
  pasteKey,
  setKeyField,
} from "./keys";
import { getState, getMemory, setState } from "./store";
import { advance, installTestEnv, TEST_KEY, type TestEnv } from "./testing";

describe("normalizeKey", () => {
  it.each([
    ["kst-ab12-cd34-ef56", "KST-AB12-CD34-EF56"],
    ["  kst ab12 cd34 ef56 ", "KST-AB12-CD34-EF56"],
    ["AB12-CD34-EF56", "KST-AB12-CD34-EF56"],
    ["ab12cd34ef56", "KST-AB12-CD34-EF56"],
    ["KST—AB12_CD34.EF56", "KST-AB12-CD34-EF56"],
    ["kst-ab12-cd34", "KST-AB12-CD34"],
    ["kst ab12 cd34", "KSTAB12CD34"],
    ["", ""],
    ["   ", ""],
    ["KST-AB12-CD34-EF56-GH78", "KST-AB12-CD34-EF56-GH78"],
  ])("%j becomes %j", (typed, canonical) => {
    expect(normalizeKey(typed)).toBe(canonical);
  });

  it("gives texts that match the key format only for whole keys", () => {
    expect(KEY_FORMAT.test(normalizeKey("ab12 cd34 ef56"))).toBe(true);
    expect(KEY_FORMAT.test(normalizeKey("kst-ab12-cd34"))).toBe(false);
    expect(KEY_FORMAT.test("kst-ab12-cd34-ef56")).toBe(false);
  });
});

describe("maskKey", () => {
  it.each([
    ["KST-AB12-CD34-EF56", "KST-••••-••••-EF56"],
    ["AB", "KST-••••-••••-••••"],
    ["", "KST-••••-••••-••••"],
  ])("%j masks as %j", (key, masked) => {
    expect(maskKey(key)).toBe(masked);
  });
});

describe("device identity", () => {
  let t: TestEnv;
  beforeEach(() => {
    t = installTestEnv();
  });

  const VALID = "0123456789abcdef0123456789abcdef";

  it("creates 32 lowercase hex characters and stores both copies", async () => {
    const id = await deviceId();
    expect(id).toMatch(/^[0-9a-f]{32}$/);
    expect(t.shell.secrets.get("deviceId")).toBe(id);
    expect(t.storage.items.get("deviceId")).toBe(id);
    expect(await deviceId()).toBe(id);
    expect(t.shell.count("secret_set")).toBe(1);
  });

  it("prefers the secret, then the plain copy, and replaces a malformed one", async () => {
    t.storage.items.set("deviceId", VALID);
    expect(await deviceId()).toBe(VALID);
    expect(t.shell.secrets.get("deviceId")).toBe(VALID);

    t = installTestEnv();
    t.shell.secrets.set("deviceId", "f".repeat(32));
    t.storage.items.set("deviceId", VALID);
    expect(await deviceId()).toBe("f".repeat(32));
    expect(t.storage.items.get("deviceId")).toBe("f".repeat(32));

    t = installTestEnv();
    t.shell.secrets.set("deviceId", "short");
    t.storage.items.set("deviceId", "not/valid/at/all/not/valid/at/al");
    const id = await deviceId();
    expect(id).not.toBe("short");
    expect(id).toMatch(/^[0-9a-f]{32}$/);
  });

  it("gives one id to callers that ask at the same time", async () => {
    const [a, b] = await Promise.all([deviceId(), deviceId()]);
    expect(a).toBe(b);
    expect(getMemory().deviceId).toBe(a);
  });

  it.each([
    [() => "  my-laptop \n", "my-laptop"],
    [() => "", "Linux PC"],
    [
      () => {
        throw "name";
      },
      "Linux PC",
    ],
    [() => "x".repeat(100), "x".repeat(80)],
  ])("names the device from the shell (%#)", async (answer, name) => {
    t.shell.on("device_name", answer);
    await loadDeviceName();
    expect(deviceName()).toBe(name);
  });

  it("falls back to the other desktops' names by user agent", () => {
    installTestEnv({ userAgent: "Mozilla/5.0 (Windows NT 10.0)" });
    expect(deviceName()).toBe("Windows PC");
    installTestEnv({ userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)" });
    expect(deviceName()).toBe("Mac");
  });
});

describe("key on the account screen", () => {
  let t: TestEnv;
  beforeEach(() => {
    vi.useFakeTimers();
    t = installTestEnv();
  });
  afterEach(() => vi.useRealTimers());

  it("copies the key and shows it copied for 2 s", async () => {
    setState({ accessKey: TEST_KEY });
    await copyKey();
    expect(t.clipboard.text).toBe(TEST_KEY);
    expect(getState().keyCopied).toBe(true);
    await advance(1999);
    expect(getState().keyCopied).toBe(true);
    await advance(1);
    expect(getState().keyCopied).toBe(false);
  });

  it("pastes a normalised key and ignores a refused clipboard", async () => {
    t.clipboard.text = " ab12-cd34-ef56 ";
    await pasteKey();
    expect(getState().keyField).toBe(TEST_KEY);
    t.clipboard.fail = true;
    setKeyField("x");
    await pasteKey();
    expect(getState().keyField).toBe("X");
  });
});
