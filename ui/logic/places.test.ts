import { DEPLOYMENT } from "./deployment";
import { t } from "./i18n";
import { PREFS_KEY } from "./persist";
import {
  API_EXIT_ID,
  cityName,
  destFull,
  destName,
  EXITS,
  exitById,
  exitEndpoint,
  fastestKnownId,
  isExitId,
  measure,
  msLabel,
  probe,
  serverEndpoint,
} from "./places";
import { getState, getMemory, setState } from "./store";
import { advance, flush, installTestEnv, type TestEnv } from "./testing";

const HOSTS = {
  [DEPLOYMENT.places.fr.ipv4]: "fr-1",
  [DEPLOYMENT.places.my.ipv4]: "my-1",
  [DEPLOYMENT.places.id.ipv4]: "id-1",
};

/** Ping answers per place id, one per call in order; the last one repeats. */
function answerPings(te: TestEnv, answers: Record<string, unknown[]>): void {
  const calls: Record<string, number> = {};
  te.shell.on("ping", (args) => {
    const id = HOSTS[String(args.host)] ?? "?";
    const n = calls[id] ?? 0;
    calls[id] = n + 1;
    const list = answers[id] ?? [null];
    const answer = list[Math.min(n, list.length - 1)];
    if (answer instanceof Error) throw answer.message;
    return answer;
  });
}

function storedPrefs(te: TestEnv): Record<string, unknown> {
  return JSON.parse(te.storage.getItem(PREFS_KEY) ?? "{}") as Record<string, unknown>;
}

let te: TestEnv;
beforeEach(() => {
  vi.useFakeTimers();
  te = installTestEnv();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("places table", () => {
  it("lists the three places in order, with the deployment's addresses and port 443", () => {
    expect(EXITS.map((e) => [e.id, e.code, e.host, e.port])).toEqual([
      ["fr-1", "fr", DEPLOYMENT.places.fr.ipv4, 443],
      ["my-1", "my", DEPLOYMENT.places.my.ipv4, 443],
      ["id-1", "id", DEPLOYMENT.places.id.ipv4, 443],
    ]);
  });

  it("falls back to the first place for an unknown id", () => {
    expect(exitById("zz-9").id).toBe("fr-1");
    expect(exitById(null).id).toBe("fr-1");
    expect(isExitId("my-1")).toBe(true);
    expect(isExitId("zz-9")).toBe(false);
  });

  it.each([
    [API_EXIT_ID, "wg.kestrun.test:51820", "wg.kestrun.test:51820"],
    [API_EXIT_ID, "wg.kestrun.test:0", `${DEPLOYMENT.places.id.ipv4}:443`],
    [API_EXIT_ID, "[fd00::1]:51820", `${DEPLOYMENT.places.id.ipv4}:443`],
    [API_EXIT_ID, "", `${DEPLOYMENT.places.id.ipv4}:443`],
    ["fr-1", "wg.kestrun.test:51820", `${DEPLOYMENT.places.fr.ipv4}:443`],
  ])("endpoint of %s with the session's %s is %s", (id, endpoint, expected) => {
    expect(exitEndpoint(id, endpoint)).toBe(expected);
  });

  it("names a place by its country, destination and city, the first place standing in for unknown ids", () => {
    expect([destName("my-1"), destFull("my-1"), cityName("my-1")]).toEqual([
      t("malaysia"),
      t("x.place_my"),
      t("x.city_my"),
    ]);
    expect([destName("zz-9"), destFull("zz-9"), cityName("zz-9")]).toEqual([
      t("france"),
      t("x.place_fr"),
      t("x.city_fr"),
    ]);
  });

  it("reads the session's endpoint from the preferences", () => {
    expect(serverEndpoint()).toBe("");
    getMemory().prefs.serverEndpoint = "wg.kestrun.test:51820";
    expect(serverEndpoint()).toBe("wg.kestrun.test:51820");
  });
});

describe("measuring one place", () => {
  const fr = EXITS[0] as (typeof EXITS)[number];

  it.each([
    ["rounds up to at least 1 ms", [0.4, 3], 1],
    ["rounds half-way values up", [12.5, 40], 13],
    ["keeps the better of two pings", [30, 21.2], 21],
    ["keeps the first when the second fails", [30, null], 30],
    ["counts a negative answer as none", [-1], null],
    ["counts a non-number as none", ["12"], null],
  ])("%s", async (_why, answers, expected) => {
    answerPings(te, { "fr-1": answers });
    expect(await measure(fr)).toBe(expected);
  });

  it("does not ping again after a first failure", async () => {
    answerPings(te, { "fr-1": [new Error("backend"), 5] });
    expect(await measure(fr)).toBeNull();
    expect(te.shell.count("ping")).toBe(1);
  });

  it("pings with port 443 and a 4 s time-out", async () => {
    answerPings(te, { "fr-1": [10] });
    await measure(fr);
    expect(te.shell.callsOf("ping")[0]).toEqual({ host: fr.host, port: 443, timeoutMs: 4000 });
  });

  it("refuses a host that is not a place's", async () => {
    expect(await measure({ host: "1.1.1.1", port: 443 })).toBeNull();
    expect(await measure({ host: fr.host, port: 80 })).toBeNull();
    expect(te.shell.count("ping")).toBe(0);
  });
});

describe("fastest place", () => {
  it.each([
    ["smallest measurement", { "fr-1": 40, "my-1": 12, "id-1": 30 }, [], "my-1"],
    ["earlier place on a tie", { "fr-1": 40, "my-1": 12, "id-1": 12 }, [], "my-1"],
    ["skips maintenance", { "fr-1": 40, "my-1": 12, "id-1": 30 }, ["my-1"], "id-1"],
    ["none when all measured are under maintenance", { "my-1": 12 }, ["my-1"], null],
    ["none without measurements", {}, [], null],
  ])("%s", (_why, latency, maintenance, expected) => {
    expect(fastestKnownId({ latency, maintenance })).toBe(expected);
  });
});

describe("probing", () => {
  it("measures all places, chooses the fastest and saves it", async () => {
    answerPings(te, { "fr-1": [50], "my-1": [20], "id-1": [null] });
    await probe();
    const s = getState();
    expect(s.latency).toEqual({ "fr-1": 50, "my-1": 20 });
    expect([s.probing, s.probed, s.offline, s.exitId]).toEqual([false, true, false, "my-1"]);
    await flush();
    expect(storedPrefs(te)).toMatchObject({ exitId: "my-1", fastest: true });
  });

  it("leaves the place alone when it is chosen by hand or a connection is under way", async () => {
    answerPings(te, { "my-1": [20] });
    setState({ fastest: false });
    await probe();
    expect(getState().exitId).toBe("fr-1");
    setState({ fastest: true, link: "busy" });
    await probe();
    expect(getState().exitId).toBe("fr-1");
  });

  it("shares a running probe instead of starting another", async () => {
    const pending: ((ms: number) => void)[] = [];
    te.shell.on("ping", () => new Promise<number>((r) => pending.push(r)));
    const a = probe();
    const b = probe();
    expect(a).toBe(b);
    await flush();
    expect(getState().probing).toBe(true);
    expect(te.shell.count("ping")).toBe(3);
    te.shell.on("ping", () => 5);
    for (const answer of pending.splice(0)) answer(9);
    await a;
    expect(te.shell.count("ping")).toBe(6);
    expect(getState()).toMatchObject({
      probing: false,
      latency: { "fr-1": 5, "my-1": 5, "id-1": 5 },
    });
  });

  it("clears old measurements when a new probe starts", async () => {
    answerPings(te, { "fr-1": [50] });
    await probe();
    answerPings(te, { "my-1": [20] });
    await probe();
    expect(getState().latency).toEqual({ "my-1": 20 });
  });

  it("does not probe through a working tunnel once measurements exist", async () => {
    answerPings(te, { "fr-1": [50] });
    await probe();
    setState({ link: "on" });
    const before = te.shell.count("ping");
    await probe();
    expect(te.shell.count("ping")).toBe(before);
    expect(getState().latency).toEqual({ "fr-1": 50 });
  });

  it("goes offline when no place answers and re-probes every 10 s until one does", async () => {
    await probe();
    expect(getState().offline).toBe(true);
    expect(te.shell.count("ping")).toBe(3);
    await advance(10000);
    expect(te.shell.count("ping")).toBe(6);
    await advance(10000);
    expect(te.shell.count("ping")).toBe(9);

    answerPings(te, { "id-1": [8] });
    await advance(10000);
    expect(getState().offline).toBe(false);
    expect(getState().latency).toEqual({ "id-1": 8 });
    const after = te.shell.count("ping");
    await advance(30000);
    expect(te.shell.count("ping")).toBe(after);
  });

  it("keeps the re-probe idle while a tunnel is up, and probes again once it is down", async () => {
    await probe();
    expect(getState().offline).toBe(true);
    setState({ link: "on" });
    await advance(30000);
    expect(te.shell.count("ping")).toBe(3);
    setState({ link: "off" });
    await advance(10000);
    expect(te.shell.count("ping")).toBe(6);
  });

  it("is not offline when the tunnel came up during the probe", async () => {
    te.shell.on("ping", () => {
      setState({ link: "on" });
      return null;
    });
    await probe();
    expect(getState().offline).toBe(false);
  });

  it("is never offline in a plain browser", async () => {
    installTestEnv({ desktop: false });
    await probe();
    expect(getState()).toMatchObject({ offline: false, probed: true, latency: {} });
  });
});

describe("measurement label", () => {
  it.each([
    [{ latency: { "fr-1": 23 }, probing: true, probed: true }, `23\u00a0${t("x.ms")}`],
    [{ latency: {}, probing: true, probed: true }, t("x.measuring")],
    [{ latency: {}, probing: false, probed: true }, t("x.noAnswer")],
    [{ latency: {}, probing: false, probed: false }, t("ping")],
  ])("%o -> %s", (state, label) => {
    expect(msLabel(state, "fr-1")).toBe(label);
  });
});
