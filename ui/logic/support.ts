// Help: the diagnostics checks and report, the support e-mail handed to the mail program, and the
// website's pages.
import { PATHS } from "../nav/paths";
import { getEnv } from "./bridge";
import { COMPANY, SITE, SUPPORT_EMAIL } from "./deployment";
import { linkStateText } from "./derived";
import { publicIpText, t } from "./i18n";
import { cityName, exitEndpoint, msLabel, probe, serverEndpoint } from "./places";
import { getState, setState, type AppState } from "./store";

export { COMPANY, SITE, SUPPORT_EMAIL };

export const MTU = 1380;
export const DNS_SERVERS = "1.1.1.1, 1.0.0.1";

const EM_DASH = "\u2014";

export type SiteKind = "home" | "order" | "account" | "privacy" | "terms";

const SITE_PATHS: Readonly<Record<string, string>> = {
  order: "/commander",
  account: "/compte",
  privacy: "/legal?doc=privacy",
  terms: "/legal?doc=cgu",
};

export function siteUrl(kind: SiteKind | string): string {
  const path = Object.prototype.hasOwnProperty.call(SITE_PATHS, kind)
    ? SITE_PATHS[kind]
    : undefined;
  return path === undefined ? SITE : SITE + path;
}

export async function openWebsite(kind: SiteKind | string = "home"): Promise<void> {
  try {
    await getEnv().openUrl(siteUrl(kind));
  } catch {
    // nothing to offer instead: the page stays as it is
  }
}

/** A component's public source page, in the system browser; a failure leaves the page as it is. */
export async function openSourcePage(url: string): Promise<void> {
  if (!/^https:\/\//.test(url)) return;
  try {
    await getEnv().openUrl(url);
  } catch {
    // nothing to offer instead
  }
}

export function resetSupport(): void {
  setState({ supportSent: false, supportMailUnavailable: false });
}

export function openSupport(): void {
  resetSupport();
  getEnv().navigate(PATHS.contact);
}

export function openDiagnostics(): void {
  void probe();
  getEnv().navigate(PATHS.diagnostics);
}

export function setHelpQuery(text: string): void {
  setState({ helpQuery: text });
}

export interface DiagnosticCheck {
  labelKey: "help.c1" | "help.c2" | "help.c3" | "help.c4" | "help.c5" | "help.c6";
  ok: boolean;
  detail: string;
}

type DiagState = Pick<
  AppState,
  | "offline"
  | "quotaKnown"
  | "keyExpired"
  | "quotaBlocked"
  | "exitId"
  | "latency"
  | "probing"
  | "probed"
  | "link"
  | "settings"
  | "publicIp"
  | "handshakeAgeSec"
>;

export function diagnosticChecks(state: DiagState): DiagnosticCheck[] {
  return [
    { labelKey: "help.c1", ok: !state.offline, detail: "" },
    {
      labelKey: "help.c2",
      ok: state.quotaKnown && !state.keyExpired && !state.quotaBlocked,
      detail: "",
    },
    {
      labelKey: "help.c3",
      ok: state.latency[state.exitId] !== undefined,
      detail: msLabel(state, state.exitId),
    },
    { labelKey: "help.c4", ok: state.link === "on", detail: linkStateText(state.link) },
    { labelKey: "help.c5", ok: true, detail: DNS_SERVERS },
    {
      labelKey: "help.c6",
      ok: true,
      detail: t(state.settings.killSwitch ? "x.stateOn" : "x.stateOff"),
    },
  ];
}

function ipLine(state: Pick<AppState, "publicIp">): string {
  return `${t("x.diagIpSeen")}: ${state.publicIp === "" ? t("x.ipUnread") : publicIpText(state.publicIp)}`;
}

function stateLine(state: Pick<AppState, "link">): string {
  return `${t("x.diagState")}: ${linkStateText(state.link)}`;
}

export function diagnosticReport(state: DiagState, endpoint: string): string {
  const handshake = state.handshakeAgeSec === null ? EM_DASH : `${state.handshakeAgeSec} s`;
  return [
    `${t("x.diagProtocol")}: WireGuard`,
    `${t("x.diagServer")}: ${cityName(state.exitId)} \u00b7 ${exitEndpoint(state.exitId, endpoint)}`,
    `MTU: ${MTU}`,
    `DNS: ${DNS_SERVERS}`,
    stateLine(state),
    `Handshake: ${handshake}`,
    ipLine(state),
  ].join("\n");
}

export function currentDiagnosticReport(): string {
  return diagnosticReport(getState(), serverEndpoint());
}

/** The mailto: address of a support message; every part is percent-encoded as a URI component. */
export function supportMailto(topic: string, body: string, includeDiagnostics: boolean): string {
  const state = getState();
  let text = body;
  if (includeDiagnostics) {
    const place = `${cityName(state.exitId)} ${exitEndpoint(state.exitId, serverEndpoint())}`;
    text += `\n---\n${[stateLine(state), ipLine(state), place].join("\n")}`;
  }
  const subject = `${t("x.supportSubject")} ${EM_DASH} ${topic}`;
  return (
    `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent(subject)}` +
    `&body=${encodeURIComponent(text)}`
  );
}

export async function sendSupportMessage(
  topic: string,
  body: string,
  includeDiagnostics: boolean,
): Promise<void> {
  setState({ supportMailUnavailable: false });
  try {
    // Encoding throws on unpaired surrogates; that counts as a failed hand-over too.
    await getEnv().openUrl(supportMailto(topic, body, includeDiagnostics));
    setState({ supportSent: true });
  } catch {
    setState({ supportSent: false, supportMailUnavailable: true });
  }
}

export async function copySupportAddress(): Promise<void> {
  try {
    await getEnv().clipboard.writeText(SUPPORT_EMAIL);
  } catch {
    // the address stays on screen to copy by hand
  }
}
