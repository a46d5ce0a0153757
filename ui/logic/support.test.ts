import { DEPLOYMENT, SITE, SUPPORT_EMAIL } from "./deployment";
import { linkStateText } from "./derived";
import { t } from "./i18n";
import { getMemory, setState, getState } from "./store";
import {
  currentDiagnosticReport,
  diagnosticChecks,
  diagnosticReport,
  DNS_SERVERS,
  openDiagnostics,
  openSupport,
  openWebsite,
  copySupportAddress,
  sendSupportMessage,
  siteUrl,
  supportMailto,
} from "./support";
import { flush, installTestEnv, type TestEnv } from "./testing";

let te: TestEnv;
beforeEach(() => {
  vi.useFakeTimers();
  te = installTestEnv();
});
afterEach(() => {
  vi.useRealTimers();
});

/** Subject and body of a mailto: address, decoded. */
function mail(address: string): { to: string; subject: string; body: string } {
  const match = /^mailto:([^?]*)\?subject=([^&]*)&body=([^&]*)$/.exec(address);
  if (!match) throw new Error(`not a support address: ${address}`);
  return {
    to: match[1] ?? "",
    subject: decodeURIComponent(match[2] ?? ""),
    body: decodeURIComponent(match[3] ?? ""),
  };
}

describe("website", () => {
  it.each([
    ["order", `${SITE}/commander`],
    ["account", `${SITE}/compte`],
    ["privacy", `${SITE}/legal?doc=privacy`],
    ["terms", `${SITE}/legal?doc=cgu`],
    ["home", SITE],
    ["toString", SITE],
    ["nonsense", SITE],
  ])("%s -> %s", (kind, url) => {
    expect(siteUrl(kind)).toBe(url);
  });

  it("opens the home page by default and swallows a failure", async () => {
    await openWebsite();
    expect(te.opened).toEqual([SITE]);
    te.openFails.value = true;
    await expect(openWebsite("order")).resolves.toBeUndefined();
  });
});

describe("diagnostics", () => {
  it("checks the usual causes in order", () => {
    setState((s) => ({
      offline: true,
      quotaKnown: true,
      keyExpired: false,
      quotaBlocked: false,
      exitId: "my-1",
      latency: { "my-1": 42 },
      link: "busy",
      settings: { ...s.settings, killSwitch: true },
    }));
    expect(diagnosticChecks(getState())).toEqual([
      { labelKey: "help.c1", ok: false, detail: "" },
      { labelKey: "help.c2", ok: true, detail: "" },
      { labelKey: "help.c3", ok: true, detail: `42\u00a0${t("x.ms")}` },
      { labelKey: "help.c4", ok: false, detail: linkStateText("busy") },
      { labelKey: "help.c5", ok: true, detail: DNS_SERVERS },
      { labelKey: "help.c6", ok: true, detail: t("x.stateOn") },
    ]);
  });

  it.each([
    [{ quotaKnown: false }, false],
    [{ quotaKnown: true, keyExpired: true }, false],
    [{ quotaKnown: true, quotaBlocked: true }, false],
  ])("finds the key not valid with %o", (patch, ok) => {
    setState(patch);
    expect(diagnosticChecks(getState())[1]?.ok).toBe(ok);
  });

  it("reports the place, tunnel figures and address seen", () => {
    setState({ exitId: "id-1", link: "on", handshakeAgeSec: 12, publicIp: "203.0.113.9" });
    expect(diagnosticReport(getState(), "wg.kestrun.test:51820").split("\n")).toEqual([
      `${t("x.diagProtocol")}: WireGuard`,
      `${t("x.diagServer")}: ${t("x.city_id")} \u00b7 wg.kestrun.test:51820`,
      "MTU: 1380",
      "DNS: 1.1.1.1, 1.0.0.1",
      `${t("x.diagState")}: ${t("x.stateOn")}`,
      "Handshake: 12 s",
      `${t("x.diagIpSeen")}: 203.0.113.9`,
    ]);
  });

  it("fills unknown figures with a dash and the not-read text", () => {
    getMemory().prefs.serverEndpoint = "bad endpoint";
    setState({ exitId: "id-1" });
    const lines = currentDiagnosticReport().split("\n");
    expect(lines[1]).toBe(
      `${t("x.diagServer")}: ${t("x.city_id")} \u00b7 ${DEPLOYMENT.places.id.ipv4}:443`,
    );
    expect(lines[5]).toBe("Handshake: \u2014");
    expect(lines[6]).toBe(`${t("x.diagIpSeen")}: ${t("x.ipUnread")}`);
  });

  it("starts a probe and opens the diagnostics page", async () => {
    openDiagnostics();
    expect(te.navigations).toEqual(["/help/diag"]);
    expect(getState().probing).toBe(true);
    await flush();
    expect(te.shell.count("ping")).toBe(3);
  });
});

describe("support e-mail", () => {
  it("keeps awkward characters intact through the address", () => {
    const topic = "Billing & keys? #1";
    const body = "Ligne 1\nЛиния 2 — 线路 3 & more?=";
    const m = mail(supportMailto(topic, body, false));
    expect(m).toEqual({
      to: SUPPORT_EMAIL,
      subject: `${t("x.supportSubject")} \u2014 ${topic}`,
      body,
    });
  });

  it("appends the diagnostics below a separator", () => {
    setState({ exitId: "fr-1", link: "off" });
    const m = mail(supportMailto("Help", "It fails", true));
    expect(m.body.split("\n")).toEqual([
      "It fails",
      "---",
      `${t("x.diagState")}: ${t("x.stateOff")}`,
      `${t("x.diagIpSeen")}: ${t("x.ipUnread")}`,
      `${t("x.city_fr")} ${DEPLOYMENT.places.fr.ipv4}:443`,
    ]);
  });

  it("marks the message sent when the mail program took it", async () => {
    setState({ supportMailUnavailable: true });
    await sendSupportMessage("Topic", "Body", false);
    expect(te.opened).toHaveLength(1);
    expect(mail(te.opened[0] ?? "").body).toBe("Body");
    expect(getState()).toMatchObject({ supportSent: true, supportMailUnavailable: false });
  });

  it.each([
    ["the opener fails", "Body", true],
    ["the text cannot be encoded", "broken \ud800 surrogate", false],
  ])("offers the address instead when %s", async (_why, body, openFails) => {
    te.openFails.value = openFails;
    setState({ supportSent: true });
    await sendSupportMessage("Topic", body, false);
    expect(getState()).toMatchObject({ supportSent: false, supportMailUnavailable: true });
  });

  it("resets the contact page's flags when it opens", () => {
    setState({ supportSent: true, supportMailUnavailable: true });
    openSupport();
    expect(getState()).toMatchObject({ supportSent: false, supportMailUnavailable: false });
    expect(te.navigations).toEqual(["/help/contact"]);
  });

  it("copies the support address, ignoring a refusal", async () => {
    await copySupportAddress();
    expect(te.clipboard.text).toBe(SUPPORT_EMAIL);
    te.clipboard.fail = true;
    await expect(copySupportAddress()).resolves.toBeUndefined();
  });
});
