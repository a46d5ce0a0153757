import { connect } from "./controller";
import { t as text, noticeText } from "./i18n";
import { getState } from "./store";
import {
  advance,
  bootReturningUser,
  endpointsConnected,
  registerTestEnv,
  sessionBody,
  type TestEnv,
} from "./testing";

const FR = "198.51.100.1";
const MY = "198.51.100.2";
const ID = "198.51.100.3";

let t: TestEnv;
let sim: { traffic: boolean; rxBytes: number };

async function ready(prefs: Record<string, unknown> = {}): Promise<void> {
  sim = await bootReturningUser(t, prefs);
}

registerTestEnv((env) => (t = env));

describe("watchdog", () => {
  it.each([
    [false, 2, "down"],
    [true, 0, "up"],
  ])(
    "warns at 20 s, moves on at 40 s, and gives up after every place (kill switch %s: %i disconnects before the give-up, the tunnel %s after it)",
    async (killSwitch, hopDisconnects, tunnelAfter) => {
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
      expect(endpointsConnected(t)).toEqual([FR, MY]);
      await advance(40000);
      expect(endpointsConnected(t)).toEqual([FR, MY, ID]);
      // each move to the next place: the kill switch's tunnel is replaced, never taken down first
      expect(t.shell.count("tunnel_disconnect")).toBe(hopDisconnects);
      await advance(40000);
      expect(getState()).toMatchObject({ link: "error", notice: { key: "x.noDestination" } });
      // with the kill switch the silent tunnel stays, so its block holds while the failure shows
      expect(t.shell.tunnel).toBe(tunnelAfter);
      expect(t.shell.count("tunnel_disconnect")).toBe(hopDisconnects + (killSwitch ? 0 : 1));
      await advance(120000);
      expect(t.shell.count("tunnel_connect")).toBe(3);
      expect(getState().link).toBe("error");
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
    expect(endpointsConnected(t)).toEqual(["fr.kestrun.test", "id.kestrun.test"]);
  });
});
