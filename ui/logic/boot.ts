// Start-up: loading what was stored, the start sequence with its repeating timers, and the start
// pages before a key is entered.
import { isPackageName } from "./api";
import { finishActivation } from "./activation";
import { getEnv, IS_DESKTOP, perEnv, sleep } from "./bridge";
import { adoptRunningTunnel, connect, handleTunnelState, pollStats } from "./controller";
import { isLang, sendTrayLabels, setLang, systemLang } from "./i18n";
import { deviceId, loadDeviceName } from "./keys";
import { getSecret, readPrefs } from "./persist";
import { isExitId, probe } from "./places";
import { readOpenAtLogin } from "./settings";
import { refreshUsage } from "./status";
import {
  DEFAULT_SETTINGS,
  FIRST_EXIT_ID,
  getMemory,
  getState,
  setState,
  type LinkMap,
  type Prefs,
  type Settings,
  type StartStep,
} from "./store";
import { KestrunTunnelModule } from "./tunnel-bridge";
import { checkUpdate } from "./update";

export const SPLASH_MIN_MS = 1600;
export const USAGE_REFRESH_MS = 60000;
export const STATS_POLL_MS = 1000;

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
  const memory = getMemory();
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
    getMemory().prefs.onboarded === true && storedKey !== "" ? "enterKey" : "welcome1";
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
      else if (outcome === "unknown") setState({ notice: { key: "x.keyBad" } });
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

/** Stops the repeating timers of this page life (tests and teardown). */
export function stopTimers(): void {
  const l = local();
  for (const h of l.timers) getEnv().clearInterval(h);
  l.timers = [];
}
