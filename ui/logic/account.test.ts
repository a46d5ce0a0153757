import { stopTimers } from "./boot";
import { signOut } from "./account";
import { getState, getMemory } from "./store";
import {
  bootToEnd,
  answerPings,
  installTestEnv,
  sessionBody,
  storedPrefs,
  storeReturningUser,
  type TestEnv,
} from "./testing";

const DEV_ID = "0123456789abcdef0123456789abcdef";
let t: TestEnv;

beforeEach(() => {
  vi.useFakeTimers();
  t = installTestEnv({ locales: ["fr-CA"] });
  t.shell.secrets.set("deviceId", DEV_ID);
  answerPings(t, { "198.51.100.1": 30, "198.51.100.2": 20, "198.51.100.3": 40 });
});
afterEach(() => {
  stopTimers();
  vi.useRealTimers();
});

describe("sign-out", () => {
  it("forgets the key and the tunnel parameters, keeps settings, place, id and permission", async () => {
    storeReturningUser(t, {
      exitId: "id-1",
      fastest: false,
      serverEndpoint: "198.51.100.3:51820",
      tunnelAddress6: "fd00::1",
      lang: "zh",
    });
    t.shell.secrets.set("proxyLinks", "{}");
    t.api.on("GET /session", { body: sessionBody() });
    await bootToEnd();
    await signOut();
    const prefs = storedPrefs(t);
    expect(prefs).toMatchObject({
      onboarded: false,
      vpnPermSeen: true,
      firstConnDone: true,
      exitId: "id-1",
      lang: "zh",
    });
    for (const f of ["tunnelAddress", "tunnelAddress6", "serverPublic", "serverEndpoint"])
      expect(prefs).not.toHaveProperty(f);
    expect([...t.shell.secrets.keys()]).toEqual(["deviceId"]);
    expect(getState()).toMatchObject({
      accessKey: "",
      keyField: "",
      quotaKnown: false,
      startStep: "welcome1",
      link: "off",
      devices: [],
    });
    expect(getMemory().privateKey).toBe("");
    expect(t.shell.count("tunnel_disconnect")).toBe(2);
    expect(t.api.to("/device")).toHaveLength(0);
  });
});
