import { signOut } from "./account";
import { getState, getMemory } from "./store";
import {
  bootToEnd,
  sessionBody,
  storedPrefs,
  storeReturningUser,
  type TestEnv,
  registerFlowEnv,
} from "./testing";

const flowEnv = registerFlowEnv();
let t: TestEnv;
beforeEach(() => (t = flowEnv()));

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
