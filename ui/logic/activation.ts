// Key activation and its outcomes: the device-limit step, the permission step and the first
// destination.
import { loadDevices, registerThisDevice, removeDevice } from "./account";
import { IS_DESKTOP, sleep } from "./bridge";
import { connect } from "./controller";
import { isKey, normalizeKey } from "./keys";
import { savePrefs, setSecret } from "./persist";
import { fastestKnownId, isExitId } from "./places";
import { refreshUsage } from "./status";
import { getMemory, getState, setState, type Outcome } from "./store";
import { tunnelErrorCode } from "./tunnel";
import { KestrunTunnelModule } from "./tunnel-bridge";

export const CHECKING_MIN_MS = 700;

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
  if (!(await setSecret("accessKey", key))) setState({ notice: { key: "x.keyStoreFail" } });
  getMemory().prefs.onboarded = true;
  await savePrefs();
}

export async function finishActivation(outcome: Outcome): Promise<void> {
  const key = getState().accessKey;
  if (outcome === "ok") {
    const wasOnboarded = getMemory().prefs.onboarded === true;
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
  setState({ activateStep: "none", activateFailure: null, startStep: "enterKey", notice: null });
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
    setState({ notice: { key: "x.permDenied" } });
    return;
  }
  getMemory().prefs.vpnPermSeen = true;
  await savePrefs();
  setState({ permissionNeeded: false, notice: null, activateStep: "firstDestination" });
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
