// Start-up, the start pages, key activation with its outcomes, the key's status refresh and how a
// service answer lands in the state, the devices attached to the key, and sign-out.
import * as api from "./api";
import { isPackageName, KestrunApiError, type DeviceList, type SessionRecord } from "./api";
import { getEnv, IS_DESKTOP, perEnv, sleep } from "./bridge";
import {
  adoptRunningTunnel,
  connect,
  disconnect,
  handleTunnelState,
  pollStats,
  readOpenAtLogin,
  restartTunnel,
} from "./controller";
import { quotaExhausted } from "./derived";
import { isLang, sendTrayLabels, setLang, systemLang, t } from "./i18n";
import { deviceId, deviceName, isKey, loadDeviceName, normalizeKey } from "./keys";
import { getSecret, readPrefs, removeSecret, savePrefs, setSecret } from "./persist";
import { EXITS, fastestKnownId, isExitId, probe } from "./places";
import {
  DEFAULT_SETTINGS,
  FIRST_EXIT_ID,
  getState,
  memory,
  setState,
  type ApiFailure,
  type DeviceRecord,
  type LinkMap,
  type Outcome,
  type Prefs,
  type Settings,
  type StartStep,
} from "./store";
import { KestrunTunnelModule, tunnelErrorCode } from "./tunnel";
import { checkUpdate } from "./update";

export { KEY_FORMAT, maskKey, normalizeKey } from "./keys";

export const SPLASH_MIN_MS = 1600;
export const CHECKING_MIN_MS = 700;
export const USAGE_REFRESH_MS = 60000;
export const STATS_POLL_MS = 1000;

const FAILURE_TEXT: Readonly<Record<Outcome, string>> = {
  ok: "",
  badFormat: "act.eFormat",
  unknown: "act.iMsg",
  deviceLimit: "act.lT",
  expired: "key.exT",
  blocked: "act.eBlocked",
  rateLimited: "act.eRate",
  peer: "act.eServer",
  server: "act.eServer",
  network: "act.eNet",
};

/** The text shown for an outcome; empty for "ok" or none. */
export function checkMessage(outcome: Outcome | null | undefined): string {
  const key = outcome ? FAILURE_TEXT[outcome] : "";
  return key ? t(key) : "";
}

const local = perEnv(() => ({
  booted: false,
  timers: [] as unknown[],
}));

// ---- loading what was stored ----

function storedSettings(prefs: Prefs): Settings {
  const bool = (field: keyof Settings, fallback: boolean): boolean => {
    const v = prefs[field];
    return typeof v === "boolean" ? v : fallback;
  };
  const apps = Array.isArray(prefs.excludedApps) ? prefs.excludedApps.filter(isPackageName) : [];
  const protocol =
    prefs.protocol === "hysteria2" || prefs.protocol === "reality" ? prefs.protocol : "wireguard";
  return {
    killSwitch: bool("killSwitch", DEFAULT_SETTINGS.killSwitch),
    allowLan: bool("allowLan", DEFAULT_SETTINGS.allowLan),
    autoConnect: bool("autoConnect", DEFAULT_SETTINGS.autoConnect),
    autoReconnect: bool("autoReconnect", DEFAULT_SETTINGS.autoReconnect),
    notifyReconnect: bool("notifyReconnect", DEFAULT_SETTINGS.notifyReconnect),
    autoUpdate: bool("autoUpdate", DEFAULT_SETTINGS.autoUpdate),
    excludedApps: apps,
    protocol,
  };
}

function parseLinks(text: string | null): LinkMap {
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const links: LinkMap = {};
    for (const [k, v] of Object.entries(value)) if (typeof v === "string") links[k] = v;
    return links;
  } catch {
    return {};
  }
}

/** Fills the state and the controller memory from storage and the keyring; returns the stored key. */
async function loadStored(): Promise<string> {
  memory.prefs = { ...DEFAULT_SETTINGS, excludedApps: [], ...(await readPrefs()) };
  const prefs = memory.prefs;
  const settings = storedSettings(prefs);
  const lang = isLang(prefs.lang) ? prefs.lang : systemLang();
  const placeValid = isExitId(prefs.exitId);
  const exitId = placeValid ? (prefs.exitId as string) : FIRST_EXIT_ID;
  const fastest = !placeValid || prefs.fastest === true;

  setLang(lang);
  void sendTrayLabels();

  const accessKey = (await getSecret("accessKey")) ?? "";
  memory.privateKey = (await getSecret("wgPrivateKey")) ?? "";
  memory.links = parseLinks(await getSecret("proxyLinks"));
  await deviceId();
  await loadDeviceName();

  setState({
    settings,
    lang,
    accessKey,
    keyField: accessKey,
    exitId,
    fastest,
    permissionNeeded: prefs.vpnPermSeen !== true,
    // only the desktop shell can run the tunnel; the same page in a plain browser cannot
    tunnelUnsupported: !IS_DESKTOP,
  });
  return accessKey;
}

// ---- start-up ----

/** The start-up sequence; runs once per page. */
export async function boot(): Promise<void> {
  const l = local();
  if (l.booted) return;
  l.booted = true;
  const env = getEnv();
  const started = env.now();

  const storedKey = await loadStored();
  void readOpenAtLogin();
  KestrunTunnelModule.addListener("onStateChange", ({ state }) => handleTunnelState(state));
  l.timers.push(
    env.setInterval(() => {
      if (getState().accessKey !== "") void refreshUsage({ stopIfBlocked: true });
    }, USAGE_REFRESH_MS),
    env.setInterval(() => void pollStats(), STATS_POLL_MS),
  );

  const left = SPLASH_MIN_MS - (env.now() - started);
  if (left > 0) await sleep(left);
  const startStep: StartStep =
    memory.prefs.onboarded === true && storedKey !== "" ? "enterKey" : "welcome1";
  setState({ booted: true, startStep });

  void probe();
  try {
    await adoptRunningTunnel();
  } catch {
    // no tunnel to adopt
  }

  if (storedKey !== "") {
    if (getState().settings.autoConnect && getState().link === "off") {
      await connect();
    } else {
      const outcome = await refreshUsage({ activate: true });
      if (outcome === "deviceLimit") await finishActivation("deviceLimit");
      else if (outcome === "unknown") setState({ notice: t("x.keyBad") });
    }
  }

  if (getState().settings.autoUpdate) await checkUpdate(false);
}

const START_ORDER: readonly StartStep[] = [
  "splash",
  "welcome1",
  "welcome2",
  "welcome3",
  "enterKey",
];

export function startNext(): void {
  const i = START_ORDER.indexOf(getState().startStep);
  const next = START_ORDER[Math.min(i + 1, START_ORDER.length - 1)];
  if (next) setState({ startStep: next });
}

export function startSkip(): void {
  setState({ startStep: "enterKey" });
}

export function startBack(): boolean {
  const step = getState().startStep;
  if (step === "splash" || step === "welcome1") return false;
  const prev = START_ORDER[START_ORDER.indexOf(step) - 1];
  if (prev) setState({ startStep: prev });
  return true;
}

// ---- the key's status ----

export interface RefreshOptions {
  activate?: boolean;
  stopIfBlocked?: boolean;
}

function failureName(e: unknown): ApiFailure {
  return e instanceof KestrunApiError ? e.check : "network";
}

/** Asks the service about the key and applies the answer; an answer for an older key is dropped. */
export async function refreshUsage(options: RefreshOptions = {}): Promise<Outcome> {
  const key = getState().accessKey;
  if (key === "") return "unknown";
  try {
    const id = await deviceId();
    const record = options.activate ? await api.session(key, id) : await api.usage(key, id);
    if (getState().accessKey !== key) return "unknown";
    await applySession(record);
    return "ok";
  } catch (e) {
    const name = failureName(e);
    if (getState().accessKey !== key) return name;
    await applyKeyFailure(name, options.stopIfBlocked === true);
    return name;
  }
}

const LINK_NAME = /^(hysteria2|reality)(@[a-z]{2})?$/;

export async function applySession(record: SessionRecord): Promise<void> {
  const prefs = memory.prefs;
  if (record.privateKey) {
    memory.privateKey = record.privateKey;
    await setSecret("wgPrivateKey", record.privateKey);
  }
  if (record.address) prefs.tunnelAddress = record.address;
  if (record.address6) prefs.tunnelAddress6 = record.address6;
  if (record.serverPublic) prefs.serverPublic = record.serverPublic;
  if (record.endpoint) prefs.serverEndpoint = record.endpoint;
  else if (typeof record.protocols.wireguard === "string")
    prefs.serverEndpoint = record.protocols.wireguard;

  const links: LinkMap = {};
  for (const [name, link] of Object.entries(record.protocols))
    if (LINK_NAME.test(name)) links[name] = link;
  const text = JSON.stringify(links);
  if (text !== JSON.stringify(memory.links)) {
    memory.links = links;
    await setSecret("proxyLinks", text);
  }

  const maintenance = record.maintenance.filter((id) => isExitId(id));
  setState((s) => ({
    quotaKnown: true,
    quotaUnlimited: record.quota === null,
    quotaBytes: record.quota ?? 0,
    usedBytes: record.used,
    quotaBlocked: record.blocked,
    keyExpired: false,
    expiresAt: record.expiresAt,
    deviceCount: record.deviceCount ?? s.deviceCount,
    devicesMax: record.devicesMax ?? s.devicesMax,
    maintenance,
    maintenanceNote: record.maintenanceNote,
    announcement: record.announcement,
  }));

  const s = getState();
  if (maintenance.includes(s.exitId)) {
    const free = EXITS.find((e) => !maintenance.includes(e.id));
    if (free) {
      setState({ exitId: free.id });
      void savePrefs();
      if (s.link === "on") void restartTunnel();
    }
  }
  await savePrefs();
}

export async function applyKeyFailure(name: ApiFailure, stop: boolean): Promise<void> {
  if (name === "unknown") {
    setState({ quotaKnown: false });
  } else if (name === "expired") {
    setState({ keyExpired: true });
    if (stop && getState().link === "on") {
      await disconnect();
      setState({ notice: t("x.noticeExpired") });
    }
  } else if (name === "blocked") {
    const spent = quotaExhausted(getState());
    setState({ quotaBlocked: true });
    if (stop && getState().link === "on") {
      await disconnect();
      setState({ notice: t(spent ? "x.noticeQuota" : "x.noticeBlocked") });
    }
  }
}

// ---- devices ----

function applyDeviceList(list: DeviceList): void {
  setState((s) => ({
    devices: list.devices,
    limitDevices: list.devices,
    deviceCount: list.devices.length,
    devicesMax: list.max ?? s.devicesMax,
  }));
}

export async function loadDevices(): Promise<void> {
  const key = getState().accessKey;
  if (key === "") return;
  try {
    const list = await api.devices(key, await deviceId());
    if (getState().accessKey === key) applyDeviceList(list);
  } catch {
    // the last known list stays
  }
}

async function registerThisDevice(): Promise<void> {
  const key = getState().accessKey;
  if (key === "") return;
  try {
    const list = await api.registerDevice(key, await deviceId(), deviceName());
    if (getState().accessKey === key) applyDeviceList(list);
  } catch {
    // the service attaches the device at the next session anyway
  }
}

export async function removeDevice(id: string): Promise<void> {
  const key = getState().accessKey;
  if (key === "") return;
  try {
    const list = await api.removeDevice(key, await deviceId(), id);
    if (getState().accessKey === key) applyDeviceList(list);
  } catch (e) {
    setState({ notice: checkMessage(failureName(e)) });
  }
}

/** A device record for this machine. */
export function selfDevice(): DeviceRecord {
  return { id: memory.deviceId ?? "", name: deviceName(), addedAt: null, isCurrent: true };
}

// ---- activation ----

export async function activateKey(): Promise<void> {
  if (getState().keyBusy) return;
  const key = normalizeKey(getState().keyField);
  if (key === "") return;
  if (!isKey(key)) {
    setState({ keyField: key, activateFailure: "badFormat", activateStep: "invalid" });
    return;
  }
  setState({
    keyField: key,
    accessKey: key,
    keyBusy: true,
    activateStep: "checking",
    activateFailure: null,
  });
  const [outcome] = await Promise.all([refreshUsage({ activate: true }), sleep(CHECKING_MIN_MS)]);
  setState({ keyBusy: false });
  await finishActivation(outcome);
}

async function keepKey(key: string): Promise<void> {
  if (!(await setSecret("accessKey", key))) setState({ notice: t("x.keyStoreFail") });
  memory.prefs.onboarded = true;
  await savePrefs();
}

async function finishActivation(outcome: Outcome): Promise<void> {
  const key = getState().accessKey;
  if (outcome === "ok") {
    const wasOnboarded = memory.prefs.onboarded === true;
    await keepKey(key);
    await registerThisDevice();
    const s = getState();
    setState({
      activateStep: wasOnboarded ? "none" : s.permissionNeeded ? "permission" : "firstDestination",
    });
  } else if (outcome === "expired") {
    await keepKey(key);
    setState({ activateStep: "none" });
  } else if (outcome === "deviceLimit") {
    setState({ activateFailure: "deviceLimit", activateStep: "limit" });
    await loadDevices();
    setState((s) => ({ limitDevices: s.devices }));
  } else {
    setState({ accessKey: "", activateFailure: outcome, activateStep: "invalid" });
  }
}

export function selectLimitDevice(id: string): void {
  setState({ limitSelection: id });
}

export async function removeLimitSelectionAndContinue(): Promise<void> {
  const { limitSelection, keyBusy } = getState();
  if (limitSelection === null || keyBusy) return;
  setState({ keyBusy: true });
  await removeDevice(limitSelection);
  setState({ limitSelection: null });
  const outcome = await refreshUsage({ activate: true });
  setState({ keyBusy: false });
  await finishActivation(outcome);
}

export function backToKeyEntry(): void {
  setState({ activateStep: "none", activateFailure: null, startStep: "enterKey", notice: "" });
}

export async function continueAfterPermission(): Promise<void> {
  let granted: boolean;
  try {
    // A plain browser has no helper to install, and its bridge answers false for good: without
    // this the step could never be left there.
    granted = !IS_DESKTOP || (await KestrunTunnelModule.prepare());
  } catch (e) {
    granted = tunnelErrorCode(e) === "unsupported";
  }
  if (!granted) {
    setState({ notice: t("x.permDenied") });
    return;
  }
  memory.prefs.vpnPermSeen = true;
  await savePrefs();
  setState({ permissionNeeded: false, notice: "", activateStep: "firstDestination" });
}

export async function chooseOnboardingExit(id: string | null): Promise<void> {
  if (id !== null && isExitId(id)) {
    setState({ onboardingExitId: id, exitId: id, fastest: false });
  } else {
    setState((s) => {
      const best = fastestKnownId(s);
      return { onboardingExitId: null, fastest: true, ...(best !== null ? { exitId: best } : {}) };
    });
  }
  await savePrefs();
}

export async function finishFirstDestination(): Promise<void> {
  await chooseOnboardingExit(getState().onboardingExitId);
  setState({ activateStep: "none" });
  await connect();
}

export function dismissFirstConnection(): void {
  setState({ firstConnectionPending: false });
}

// ---- sign-out ----

export async function signOut(): Promise<void> {
  await disconnect();
  await KestrunTunnelModule.removeConfiguration();
  await removeSecret("accessKey");
  await removeSecret("wgPrivateKey");
  await removeSecret("proxyLinks");
  memory.privateKey = "";
  memory.links = {};
  const prefs = memory.prefs;
  prefs.onboarded = false;
  delete prefs.tunnelAddress;
  delete prefs.tunnelAddress6;
  delete prefs.serverPublic;
  delete prefs.serverEndpoint;
  await savePrefs();
  setState({
    accessKey: "",
    keyField: "",
    quotaKnown: false,
    quotaBlocked: false,
    keyExpired: false,
    expiresAt: null,
    deviceCount: 0,
    devices: [],
    limitDevices: [],
    activateFailure: null,
    startStep: "welcome1",
    activateStep: "none",
    notice: "",
  });
}

/** Stops the repeating timers of this page life (tests and teardown). */
export function stopTimers(): void {
  const l = local();
  for (const h of l.timers) getEnv().clearInterval(h);
  l.timers = [];
}
