// @vitest-environment node
import { API_BASE, UPDATE_HOSTS } from "./deployment";
import { PREFS_KEY } from "./persist";
import { getState, setState } from "./store";
import { startRealService, type RunningService } from "./testing/devService";
import { advance, installTestEnv, type FakeReply, type TestEnv } from "./testing";
import {
  acceptedUpdateUrl,
  BUILD_NUMBER,
  checkUpdate,
  fetchVersion,
  installUpdate,
  latestRelease,
  setAutoUpdate,
  VERSION_LABEL,
} from "./update";

const [API_HOST, WEB_HOST, DL_HOST] = UPDATE_HOSTS as [string, string, string];
const DL = `https://${DL_HOST}/kestrun-0.2.0.AppImage`;

let te: TestEnv;
beforeEach(() => {
  vi.useFakeTimers();
  te = installTestEnv();
});
afterEach(() => {
  vi.useRealTimers();
});

function releases(reply: FakeReply | (() => Promise<FakeReply>)): void {
  te.api.on("GET /releases", reply);
}

describe("accepted download addresses", () => {
  it.each([
    [DL, DL],
    [`  ${DL}\n`, DL],
    [`https://${WEB_HOST}/dl`, `https://${WEB_HOST}/dl`],
    [`HTTPS://${DL_HOST.toUpperCase()}/x`, `HTTPS://${DL_HOST.toUpperCase()}/x`],
    [`http://${DL_HOST}/x`, null],
    [`https://user@${DL_HOST}/x`, null],
    [`https://:pw@${DL_HOST}/x`, null],
    [`https://${DL_HOST}.evil.example/x`, null],
    [`https://evil.example/${DL_HOST}`, null],
    ["https://", null],
    [`itms-services://?action=download-manifest&url=https://${API_HOST}/m.plist`, "as given"],
    [`itms-services://?action=download-manifest&url=https://evil.example/m.plist`, null],
    [`itms-services://?action=install&url=https://${API_HOST}/m.plist`, null],
    [`ftp://${DL_HOST}/x`, null],
    ["", null],
    ["   ", null],
    [42, null],
    [null, null],
  ])("%s -> %s", (input, expected) => {
    expect(acceptedUpdateUrl(input)).toBe(expected === "as given" ? input : expected);
  });
});

describe("release list", () => {
  it("asks for this platform's releases without key headers or cache", async () => {
    releases({ body: { releases: [] } });
    expect(await latestRelease("linux")).toBeNull();
    const [req] = te.api.to("/releases");
    expect(req?.url.toString()).toBe(new URL("/releases?platform=linux", API_BASE).toString());
    expect(req?.headers.accept).toBe("application/json");
    expect(req?.headers["x-kestrun-key"]).toBeUndefined();
    expect(req?.cache).toBe("no-store");
  });

  it("takes the first entry with the highest build number", async () => {
    releases({
      body: {
        releases: [
          { versionCode: 3, version: "0.3", url: DL },
          { versionCode: "5", version: "0.5-a", url: `${DL}?a` },
          { versionCode: 5, version: "0.5-b", url: `${DL}?b` },
          { version: "no code" },
        ],
      },
    });
    expect(await latestRelease("linux")).toEqual({
      versionCode: 5,
      version: "0.5-a",
      url: `${DL}?a`,
    });
  });

  it("reads odd entries leniently", async () => {
    releases({ body: { releases: [{ versionCode: 2, version: 7, url: "http://x.example/a" }] } });
    expect(await latestRelease("linux")).toEqual({ versionCode: 2, version: "", url: null });
  });

  it.each([
    ["a 503", { status: 503, body: { error: "down" } }, "server", 503],
    ["a body that is not JSON", { status: 200, body: "<html>" }, "server", 200],
    ["a transport failure", { networkError: true }, "network", 0],
  ])("fails on %s", async (_why, reply, check, status) => {
    releases(reply);
    await expect(latestRelease("linux")).rejects.toMatchObject({ check, status });
  });

  it("gives up after 12 s without an answer", async () => {
    releases({ hang: true });
    const result = latestRelease("linux").catch((e: unknown) => e);
    await advance(12000);
    expect(await result).toMatchObject({ check: "network", status: 0 });
  });

  it("reads the version document", async () => {
    te.api.on("GET /version.json", {
      body: {
        version: "1.2",
        versionCode: "9",
        ipaVersionCode: null,
        apk: DL,
        ipa: "http://x.example/i",
      },
    });
    expect(await fetchVersion()).toEqual({
      version: "1.2",
      versionCode: 9,
      ipaVersionCode: null,
      ipaUrl: null,
      apkUrl: DL,
    });
  });
});

describe("checking", () => {
  it("is build 1 of version 0.1.0", () => {
    expect([VERSION_LABEL, BUILD_NUMBER]).toEqual(["0.1.0", 1]);
  });

  it.each([
    ["a newer build with an accepted address", [{ versionCode: 2, url: DL }], "x.updateReady", DL],
    [
      "a newer build over plain HTTP",
      [{ versionCode: 2, url: `http://${DL_HOST}/a` }],
      "x.updateNotPublished",
      null,
    ],
    [
      "a newer build on a foreign host",
      [{ versionCode: 2, url: "https://evil.example/a" }],
      "x.updateNotPublished",
      null,
    ],
    ["the same build", [{ versionCode: 1, url: DL }], "x.updateCurrent", null],
    ["an empty list", [], "x.updateCurrent", null],
  ])("%s", async (_why, list, statusKey, url) => {
    setState({ updateUrl: "https://stale.example/" });
    releases({ body: { releases: list } });
    await checkUpdate();
    expect(getState()).toMatchObject({
      updateStatusKey: statusKey,
      updateUrl: url,
      checkingUpdate: false,
    });
  });

  it("reports an unreachable service only when asked to", async () => {
    releases({ status: 503 });
    await checkUpdate(false);
    expect(getState()).toMatchObject({ updateStatusKey: "", checkingUpdate: false });
    await checkUpdate(true);
    expect(getState()).toMatchObject({
      updateStatusKey: "x.updateUnreachable",
      checkingUpdate: false,
    });
  });

  it("drops a check requested while one runs", async () => {
    let answer: (r: FakeReply) => void = () => undefined;
    releases(() => new Promise<FakeReply>((r) => (answer = r)));
    const first = checkUpdate();
    expect(getState().checkingUpdate).toBe(true);
    await checkUpdate(true);
    answer({ body: { releases: [] } });
    await first;
    expect(te.api.to("/releases")).toHaveLength(1);
    expect(getState().updateStatusKey).toBe("x.updateCurrent");
  });

  it("does nothing in a plain browser", async () => {
    const browser = installTestEnv({ desktop: false });
    await checkUpdate(true);
    expect(browser.api.requests).toHaveLength(0);
    expect(getState().updateStatusKey).toBe("");
  });
});

describe("installing and the setting", () => {
  it("opens the accepted address, and says so when that fails", async () => {
    await installUpdate();
    expect(te.opened).toEqual([]);
    setState({ updateUrl: DL });
    await installUpdate();
    expect(te.opened).toEqual([DL]);
    expect(getState().updateStatusKey).toBe("x.updateBrowser");
    te.openFails.value = true;
    await installUpdate();
    expect(getState().updateStatusKey).toBe("x.updateFail");
  });

  it("stores the setting and checks when it is switched on, quietly", async () => {
    releases({ status: 500 });
    await setAutoUpdate(false);
    expect(te.api.requests).toHaveLength(0);
    await setAutoUpdate(true);
    expect(te.api.to("/releases")).toHaveLength(1);
    expect(getState().settings.autoUpdate).toBe(true);
    expect(getState().updateStatusKey).toBe("");
    expect(JSON.parse(te.storage.getItem(PREFS_KEY) ?? "{}")).toMatchObject({ autoUpdate: true });
  });
});

describe("against the running dev service", () => {
  let svc: RunningService;
  beforeAll(async () => {
    svc = await startRealService();
  }, 90_000);
  afterAll(async () => {
    await svc?.stop();
  });
  beforeEach(() => {
    vi.useRealTimers();
    te.env.fetch = svc.fetch;
  });

  it("reads this build as the latest Linux release, at an accepted address", async () => {
    const release = await latestRelease("linux");
    expect(release).toMatchObject({ versionCode: BUILD_NUMBER, version: VERSION_LABEL });
    expect(release?.url).not.toBeNull();
    expect(UPDATE_HOSTS).toContain(new URL(release?.url ?? "").hostname);
    await checkUpdate(true);
    expect(getState()).toMatchObject({ updateStatusKey: "x.updateCurrent", checkingUpdate: false });
  });
});
