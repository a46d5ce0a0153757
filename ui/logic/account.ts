// The account: the devices attached to the key, and signing out.
import * as api from "./api";
import type { DeviceList } from "./api";
import { disconnect } from "./controller";
import { deviceId, deviceName } from "./keys";
import { removeSecret, savePrefs } from "./persist";
import { checkNotice, failureName } from "./status";
import { getMemory, getState, setState, type DeviceRecord } from "./store";
import { KestrunTunnelModule } from "./tunnel-bridge";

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

export async function registerThisDevice(): Promise<void> {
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
    setState({ notice: checkNotice(failureName(e)) });
  }
}

/** A device record for this machine. */
export function selfDevice(): DeviceRecord {
  return { id: getMemory().deviceId ?? "", name: deviceName(), addedAt: null, isCurrent: true };
}

// ---- sign-out ----

export async function signOut(): Promise<void> {
  await disconnect();
  await KestrunTunnelModule.removeConfiguration();
  await removeSecret("accessKey");
  await removeSecret("wgPrivateKey");
  await removeSecret("proxyLinks");
  const memory = getMemory();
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
    notice: null,
  });
}
