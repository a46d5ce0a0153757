// The user's choices that concern the tunnel: the place, the settings (saved, and the tunnel restarted
// when they change it), and starting at login.
import { PATHS } from "../nav/paths";
import { isPackageName } from "./api";
import { getEnv, invoke, IS_DESKTOP } from "./bridge";
import { restartTunnel } from "./controller";
import { savePrefs } from "./persist";
import { fastestKnownId, isExitId } from "./places";
import { getState, setState, type PlaceId, type Protocol, type Settings } from "./store";

// ---- place and settings ----

export interface ChooseOption {
  fastestPick?: boolean;
  id?: PlaceId;
}

export async function choose(option: ChooseOption): Promise<void> {
  const before = getState().link;
  if (option.fastestPick) {
    const best = fastestKnownId(getState());
    setState({ fastest: true, ...(best !== null ? { exitId: best } : {}) });
  } else if (option.id !== undefined && isExitId(option.id)) {
    setState({ fastest: false, exitId: option.id });
  }
  // an unknown id keeps the place; the choice still ends on Home like any other
  await savePrefs();
  getEnv().navigate(PATHS.home);
  if (before === "on" || before === "busy") await restartTunnel();
}

function setSetting<K extends keyof Settings>(field: K, value: Settings[K]): void {
  setState((s) => ({ settings: { ...s.settings, [field]: value } }));
}

export async function setKillSwitch(on: boolean): Promise<void> {
  setSetting("killSwitch", on);
  await restartTunnel();
}

export async function setAllowLan(on: boolean): Promise<void> {
  setSetting("allowLan", on);
  await restartTunnel();
}

export async function setProtocol(protocol: Protocol): Promise<void> {
  if (getState().settings.protocol === protocol) return;
  setSetting("protocol", protocol);
  await restartTunnel();
}

export async function setExcludedApps(list: readonly string[]): Promise<void> {
  setSetting("excludedApps", [...new Set(list.filter(isPackageName))]);
  await restartTunnel();
}

export async function setAutoConnect(on: boolean): Promise<void> {
  setSetting("autoConnect", on);
  await savePrefs();
}

export async function setAutoReconnect(on: boolean): Promise<void> {
  setSetting("autoReconnect", on);
  await savePrefs();
}

export async function setNotifyReconnect(on: boolean): Promise<void> {
  setSetting("notifyReconnect", on);
  await savePrefs();
}

// ---- start at login ----

export async function readOpenAtLogin(): Promise<void> {
  if (!IS_DESKTOP) return;
  try {
    const on = await invoke("plugin:autostart|is_enabled");
    setState({ openAtLogin: typeof on === "boolean" ? on : null });
  } catch {
    setState({ openAtLogin: null });
  }
}

export async function setOpenAtLogin(on: boolean): Promise<void> {
  if (!IS_DESKTOP) return;
  setState({ openAtLogin: on });
  try {
    await invoke(on ? "plugin:autostart|enable" : "plugin:autostart|disable");
  } catch {
    // the read below shows what really holds
  }
  await readOpenAtLogin();
}
