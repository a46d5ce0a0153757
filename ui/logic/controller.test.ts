import { stopTimers, boot } from "./boot";
import { connect, controllerFlags, disconnect, readIp, toggleConnection } from "./controller";
import { PUBLIC_IP_URL } from "./deployment";
import { t as text, noticeText, setLang } from "./i18n";
import { currentDiagnosticReport } from "./support";
import { getState, getMemory, setState } from "./store";
import {
  advance,
  bootReturningUser,
  installTestEnv,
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

function endpointsConnected(): string[] {
  return t.shell.callsOf("tunnel_connect").map((a) => {
    const engine = (a.tunnel as { engine: { server: string } }).engine;
    return engine.server;
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  t = installTestEnv();
});
afterEach(() => {
  stopTimers();
  vi.useRealTimers();
});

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
    expect(controllerFlags().wantUp).toBe(false);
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
    expect(controllerFlags().wantUp).toBe(false);
  });

  it("picks the fastest place when automatic", async () => {
    await ready({ fastest: true });
    await connect();
    expect(getState().exitId).toBe("my-1");
    expect(endpointsConnected()).toEqual([MY]);
  });
});

describe("retries", () => {
  it.each([
    [true, 9],
    [false, 4],
  ])(
    "with the kill switch %s a start failing with backend is tried %i times, 3 s apart",
    async (kill, total) => {
      await ready({ killSwitch: kill });
      t.shell.fail("tunnel_connect", "backend");
      await connect();
      expect(getState()).toMatchObject({ link: "busy", notice: { key: "x.tunnelFail" } });
      await advance(2999);
      expect(t.shell.count("tunnel_connect")).toBe(1);
      await advance(1);
      expect(t.shell.count("tunnel_connect")).toBe(2);
      await advance(3000 * 20);
      expect(t.shell.count("tunnel_connect")).toBe(total);
      expect(getState()).toMatchObject({ link: "error", notice: { key: "x.tunnelFail" } });
    },
  );

  it.each([
    [true, 9],
    [false, 4],
  ])(
    "counts a failed start once when the shell reports the tunnel down late (kill switch %s)",
    async (kill, total) => {
      await ready({ killSwitch: kill });
      t.shell.on("tunnel_connect", () => {
        t.shell.setTunnelState("connecting");
        setTimeout(() => t.shell.setTunnelState("down"), 500);
        throw "backend";
      });
      await connect();
      await advance(3000 * 20);
      expect(t.shell.count("tunnel_connect")).toBe(total);
      expect(getState()).toMatchObject({ link: "error", notice: { key: "x.tunnelFail" } });
    },
  );

  it("keeps a failed start shown as an error when the shell reports the tunnel down late", async () => {
    await ready({ autoReconnect: false });
    t.shell.on("tunnel_connect", () => {
      t.shell.setTunnelState("connecting");
      setTimeout(() => t.shell.setTunnelState("down"), 500);
      throw "backend";
    });
    await connect();
    expect(getState().link).toBe("error");
    await advance(1000);
    expect(getState()).toMatchObject({ link: "error", notice: { key: "x.tunnelFail" } });
  });

  it("does not retry with automatic reconnection off", async () => {
    await ready({ autoReconnect: false });
    t.shell.fail("tunnel_connect", "helper hung up");
    await connect();
    await advance(10000);
    expect(t.shell.count("tunnel_connect")).toBe(1);
    expect(getState().link).toBe("error");
  });

  it("reconnects after a drop while connected and says so", async () => {
    await ready();
    await connect();
    await advance(1000);
    expect(getState().link).toBe("on");
    t.shell.setTunnelState("down");
    expect(getState()).toMatchObject({ link: "busy", rxBytes: 0, connectedAt: null, publicIp: "" });
    await advance(3000);
    expect(t.shell.count("tunnel_connect")).toBe(2);
    await advance(1000);
    expect(getState()).toMatchObject({ link: "on", notice: { key: "x.noticeReconnected" } });
  });

  it.each([true, false])(
    "a disconnect from outside (the tray) ends the wish for a tunnel (auto-reconnect %s)",
    async (autoReconnect) => {
      await ready({ autoReconnect });
      await connect();
      await advance(1000);
      t.shell.setTunnelState("disconnecting");
      t.shell.setTunnelState("down");
      expect(getState().link).toBe("off");
      await advance(5000);
      expect(t.shell.count("tunnel_connect")).toBe(1);
      expect(controllerFlags().wantUp).toBe(false);
    },
  );

  it("a down event after the user disconnected sets off without retry", async () => {
    await ready();
    await connect();
    await advance(1000);
    await toggleConnection();
    expect(getState().link).toBe("off");
    t.shell.setTunnelState("down");
    await advance(5000);
    expect(getState().link).toBe("off");
    expect(t.shell.count("tunnel_connect")).toBe(1);
  });

  it("a retry pending from a drop does not restart a connection the user made since", async () => {
    await ready();
    await connect();
    await advance(1000);
    t.shell.setTunnelState("down"); // drop: a retry is due in 3 s
    await disconnect();
    sim.traffic = false;
    await connect();
    await advance(5000);
    expect(t.shell.count("tunnel_connect")).toBe(2);
  });

  it("a user disconnect while a retry is pending stays off when the shell reports down late", async () => {
    await ready();
    t.shell.on("tunnel_connect", () => {
      t.shell.setTunnelState("connecting");
      setTimeout(() => t.shell.setTunnelState("down"), 500);
      throw "backend";
    });
    await connect();
    expect(getState().link).toBe("busy"); // a retry is due in 3 s
    await disconnect();
    await advance(1000); // the shell's late "down" for the failed start
    expect(getState().link).toBe("off");
    await advance(5000);
    expect(getState().link).toBe("off");
    expect(t.shell.count("tunnel_connect")).toBe(1);
  });

  it("a drop after a connection made while an older retry was pending is retried", async () => {
    await ready();
    await connect();
    await advance(1000);
    t.shell.setTunnelState("down"); // drop: a retry is due in 3 s
    await disconnect();
    await connect(); // the user's own connection, up before the old retry falls due
    await advance(1000);
    expect(getState().link).toBe("on");
    t.shell.setTunnelState("down"); // a real drop of the new connection
    expect(getState().link).toBe("busy");
    await advance(3000);
    expect(t.shell.count("tunnel_connect")).toBe(3);
    await advance(1000);
    expect(getState().link).toBe("on");
  });

  it("statistics read while the user's disconnect is still stopping the tunnel do not turn it on", async () => {
    await ready();
    await connect();
    await advance(1000);
    expect(getState().link).toBe("on");
    // the helper takes a while to stop the engine; the shell still reports "up" meanwhile
    t.shell.on(
      "tunnel_disconnect",
      () =>
        new Promise((resolve) => {
          setTimeout(() => {
            t.shell.setTunnelState("disconnecting");
            t.shell.setTunnelState("down");
            resolve(null);
          }, 2500);
        }),
    );
    setState({ notice: null });
    const stopping = disconnect();
    await advance(1500); // a statistics poll falls in here
    expect(getState()).toMatchObject({ link: "off", rxBytes: 0, connectedAt: null });
    await advance(1500);
    await stopping;
    expect(getState().link).toBe("off");
    expect(controllerFlags().wantUp).toBe(false);
  });

  it("a tunnel that goes down before proving itself, with no retry left, is an error", async () => {
    await ready({ autoReconnect: false });
    sim.traffic = false;
    await connect();
    await advance(500);
    t.shell.setTunnelState("down");
    expect(getState().link).toBe("error");
  });
});

describe("watchdog", () => {
  it.each([
    [false, 2],
    [true, 0],
  ])(
    "warns at 20 s, moves on at 40 s, and gives up after every place (kill switch %s: %i disconnects before the give-up)",
    async (killSwitch, hopDisconnects) => {
      await ready({ killSwitch });
      sim.traffic = false;
      await connect();
      await advance(19999);
      expect(getState().notice).toBeNull();
      await advance(1);
      expect(getState()).toMatchObject({ link: "busy", notice: { key: "x.destNoAnswer" } });
      await advance(20000);
      await advance(500);
      expect(getState()).toMatchObject({ exitId: "my-1", fastest: false, link: "busy" });
      expect(noticeText(getState().notice)).toBe(
        text("x.destTrying", { place: text("x.place_my") }),
      );
      expect(endpointsConnected()).toEqual([FR, MY]);
      await advance(40000);
      expect(endpointsConnected()).toEqual([FR, MY, ID]);
      // each move to the next place: the kill switch's tunnel is replaced, never taken down first
      expect(t.shell.count("tunnel_disconnect")).toBe(hopDisconnects);
      await advance(40000);
      expect(getState()).toMatchObject({ link: "error", notice: { key: "x.noDestination" } });
      expect(t.shell.tunnel).toBe("down");
      await advance(120000);
      expect(t.shell.count("tunnel_connect")).toBe(3);
    },
  );

  it("stands down once traffic shows", async () => {
    await ready();
    sim.traffic = false;
    await connect();
    await advance(25000);
    sim.traffic = true;
    await advance(1000);
    expect(getState().link).toBe("on");
    await advance(60000);
    expect(t.shell.count("tunnel_connect")).toBe(1);
    expect(getState().exitId).toBe("fr-1");
  });

  it("names the proxy protocol when a proxy engine found no place", async () => {
    await ready({ protocol: "hysteria2" });
    const protocols = {
      hysteria2: "hysteria2://pw@id.kestrun.test:443",
      "hysteria2@fr": "hysteria2://pw@fr.kestrun.test:443",
    };
    t.api.on("GET /session", { body: sessionBody({ protocols }) });
    t.api.on("GET /usage", { body: sessionBody({ protocols }) });
    sim.traffic = false;
    await connect();
    await advance(40000 * 2 + 1000);
    expect(getState()).toMatchObject({
      link: "error",
      notice: { key: "x.protoNoAnswer", params: { proto: "Hysteria2" } },
    });
    expect(endpointsConnected()).toEqual(["fr.kestrun.test", "id.kestrun.test"]);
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
