import { boot } from "./boot";
import { connect, controllerPhase, disconnect, readIp } from "./controller";
import { PUBLIC_IP_URL } from "./deployment";
import { t as text, noticeText, setLang } from "./i18n";
import { currentDiagnosticReport } from "./support";
import { getState, getMemory, setState } from "./store";
import {
  advance,
  bootReturningUser,
  endpointsConnected,
  installTestEnv,
  registerTestEnv,
  sessionBody,
  storedPrefs,
  storeReturningUser,
  type TestEnv,
} from "./testing";

const FR = "198.51.100.1";
const MY = "198.51.100.2";
const ID = "198.51.100.3";
const IP_PATH = `GET ${new URL(PUBLIC_IP_URL).pathname}`;

let t: TestEnv;
let sim: { traffic: boolean; rxBytes: number };

async function ready(prefs: Record<string, unknown> = {}): Promise<void> {
  sim = await bootReturningUser(t, prefs);
}

registerTestEnv((env) => (t = env));

describe("connecting", () => {
  it("shows busy, connects, and turns on only when statistics show traffic", async () => {
    await ready();
    sim.traffic = false;
    const p = connect();
    expect(getState().link).toBe("busy");
    expect(t.navigations).toContain("/");
    await p;
    expect(t.shell.count("tunnel_connect")).toBe(1);
    await advance(3000);
    expect(getState().link).toBe("busy");
    sim.traffic = true;
    await advance(1000);
    expect(getState()).toMatchObject({
      link: "on",
      rxBytes: 1200,
      txBytes: 300,
      handshakeAgeSec: 1,
      publicIp: "198.51.100.9",
      notice: null,
    });
    expect(getState().connectedAt).not.toBeNull();
  });

  it("sends the stored parameters and settings in the helper's request", async () => {
    await ready({ killSwitch: true, allowLan: false });
    await connect();
    expect(t.shell.callsOf("tunnel_connect")[0]?.tunnel).toEqual({
      allow_lan: false,
      kill_switch: true,
      engine: {
        engine: "wireguard",
        private_key: sessionBody().privateKey,
        address: "10.8.0.23",
        address6: "fd66::23",
        server_public: sessionBody().serverPublic,
        server: FR,
        port: 443,
      },
    });
  });

  it("still connects with stored parameters when the service is unreachable", async () => {
    await ready();
    t.api.on("GET /session", { networkError: true });
    await connect();
    await advance(1000);
    expect(getState().link).toBe("on");
  });

  it("ignores a second connect while one runs", async () => {
    await ready();
    const a = connect();
    const b = connect();
    await Promise.all([a, b]);
    expect(t.api.to("/session")).toHaveLength(2); // one at boot, one for this connect
    expect(t.shell.count("tunnel_connect")).toBe(1);
  });

  it.each([
    [{ status: 403, body: { error: "expired" } }, "x.noticeExpiredCta", null],
    [{ status: 403, body: {} }, "x.noticeBlockedCta", "/account"],
    [{ status: 404 }, "x.keyBad", "/account"],
    [{ status: 403, body: { error: "device" } }, "act.lT", "/account"],
  ])("stops before connecting when the refresh answers %j", async (reply, notice, route) => {
    await ready();
    t.api.on("GET /session", reply);
    t.navigations.length = 0;
    await connect();
    expect(getState()).toMatchObject({ link: "off", notice: { key: notice } });
    expect(t.navigations.at(-1)).toBe(route ?? "/");
    expect(t.shell.count("tunnel_connect")).toBe(0);
    expect(controllerPhase()).toBe("idle");
  });

  it("says the quota is spent when it is", async () => {
    await ready();
    t.api.on("GET /session", { status: 403 });
    setState({ quotaBytes: 5, usedBytes: 6, quotaUnlimited: false });
    await connect();
    expect(noticeText(getState().notice)).toBe(text("x.noticeQuotaCta"));
  });

  it.each([
    ["refused", () => false, "x.permDenied", false],
    [
      "failing",
      () => {
        throw "backend";
      },
      "x.permDenied",
      false,
    ],
    [
      "unsupported",
      () => {
        throw "unsupported";
      },
      "x.unsupported",
      true,
    ],
  ])("fails when preparing is %s", async (_n, answer, notice, unsupported) => {
    await ready();
    t.shell.on("tunnel_prepare", answer);
    await connect();
    expect(getState()).toMatchObject({
      link: "error",
      notice: { key: notice },
      tunnelUnsupported: unsupported,
    });
    expect(t.shell.count("tunnel_connect")).toBe(0);
  });

  it("fails with permission denied when the helper refuses the connect", async () => {
    await ready();
    t.shell.fail("tunnel_connect", "permission-denied");
    await connect();
    expect(getState()).toMatchObject({ link: "error", notice: { key: "x.permDenied" } });
    await advance(10000);
    expect(t.shell.count("tunnel_connect")).toBe(1);
  });

  it("marks the permission step as passed after a successful preparation", async () => {
    await ready({ vpnPermSeen: false });
    expect(getState().permissionNeeded).toBe(true);
    await connect();
    expect(getState().permissionNeeded).toBe(false);
    expect(getMemory().prefs.vpnPermSeen).toBe(true);
  });

  it("sets the first-connection flag only for the first connection on this machine", async () => {
    await ready({ firstConnDone: false });
    await connect();
    await advance(1000);
    expect(getState().firstConnectionPending).toBe(true);
    expect(storedPrefs(t).firstConnDone).toBe(true);
    setState({ firstConnectionPending: false });
    await disconnect();
    await connect();
    await advance(1000);
    expect(getState()).toMatchObject({ link: "on", firstConnectionPending: false });
  });

  it.each([
    ["while the session is refreshed", "session"],
    ["while the helper is being prepared", "prepare"],
  ])("a disconnect %s stops the attempt before the tunnel starts", async (_when, slow) => {
    await ready();
    if (slow === "session") {
      t.api.on(
        "GET /session",
        () => new Promise((r) => setTimeout(() => r({ body: sessionBody() }), 2000)),
      );
    } else {
      t.shell.on("tunnel_prepare", () => new Promise((r) => setTimeout(() => r(true), 2000)));
    }
    const attempt = connect();
    await advance(100);
    await disconnect();
    await advance(2000);
    await attempt;
    await advance(5000);
    expect(t.shell.count("tunnel_connect")).toBe(0);
    expect(getState().link).toBe("off");
    expect(controllerPhase()).toBe("idle");
  });

  it("a connect right after a disconnect starts anew, not swallowed by the attempt that ended", async () => {
    await ready();
    t.shell.on("tunnel_prepare", () => new Promise((r) => setTimeout(() => r(true), 2000)));
    const first = connect();
    await advance(100);
    await disconnect();
    const second = connect();
    await advance(2000);
    await Promise.all([first, second]);
    await advance(1000);
    expect(t.shell.count("tunnel_connect")).toBe(1);
    expect(getState().link).toBe("on");
  });

  it("picks the fastest place when automatic", async () => {
    await ready({ fastest: true });
    await connect();
    expect(getState().exitId).toBe("my-1");
    expect(endpointsConnected(t)).toEqual([MY]);
  });
});

describe("proxy engine", () => {
  it.each([
    [{ body: sessionBody() }, "x.protoMissing"],
    [{ networkError: true }, "act.eNet"],
  ])("with Hysteria2 and no link, the refresh %j fails with %s", async (reply, notice) => {
    await ready({ protocol: "hysteria2" });
    t.api.on("GET /session", reply);
    await connect();
    expect(getState()).toMatchObject({ link: "error", notice: { key: notice } });
  });

  it("shows the place's address as the public address without a request", async () => {
    await ready({ protocol: "hysteria2", exitId: "id-1" });
    const protocols = { hysteria2: "hysteria2://pw@id.kestrun.test:443?sni=id.kestrun.test" };
    t.api.on("GET /session", { body: sessionBody({ protocols }) });
    const before = t.api.requests.length;
    await connect();
    await advance(1000);
    expect(getState()).toMatchObject({ link: "on", publicIp: ID });
    expect(t.api.requests.slice(before).map((r) => r.url.pathname)).toEqual(["/session"]);
  });
});

describe("in a plain browser", () => {
  it("says the tunnel cannot run here", async () => {
    t = installTestEnv({ desktop: false });
    storeReturningUser(t);
    t.storage.items.set("secret.accessKey", "KST-AB12-CD34-EF56");
    t.storage.items.set("secret.wgPrivateKey", String(sessionBody().privateKey));
    t.api.on("GET /session", { body: sessionBody() });
    const p = boot();
    await advance(1600);
    await p;
    expect(getState().tunnelUnsupported).toBe(true);
    await connect();
    expect(getState()).toMatchObject({ link: "error", notice: { key: "x.unsupported" } });
  });
});

describe("public address", () => {
  it("an unreadable address reads as unreachable in the language shown at the time", async () => {
    setLang("en");
    t.api.on(IP_PATH, { networkError: true });
    await readIp();
    const ipLine = (): string | undefined => currentDiagnosticReport().split("\n").at(-1);
    expect(ipLine()).toBe("IP seen: unreachable");
    setLang("fr");
    expect(ipLine()).toBe(`${text("x.diagIpSeen")}: injoignable`);
  });
});
