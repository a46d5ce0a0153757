// The application state record and its store, which also owns the controller's memory: the values
// kept beside the record and never shown. Screens read the record and call operations; only the logic
// modules write it.
import { useSyncExternalStore } from "react";
import type { Lang, TextKey } from "../texts";

export type { Lang };
export type StartStep = "splash" | "welcome1" | "welcome2" | "welcome3" | "enterKey";
export type ActivateStep =
  "none" | "checking" | "invalid" | "limit" | "permission" | "firstDestination";
export type LinkState = "off" | "busy" | "on" | "error";
export type Protocol = "wireguard" | "hysteria2" | "reality";

/** Failure names of the service client, plus the two names that travel with them. */
export type ApiFailure =
  "network" | "unknown" | "deviceLimit" | "expired" | "blocked" | "rateLimited" | "peer" | "server";
export type Outcome = "ok" | "badFormat" | ApiFailure;

/** Place ids of the places table; kept as text because stored records may hold anything. */
export type PlaceId = string;
/** The first place of the places table: the default place before anything is stored. */
export const FIRST_EXIT_ID: PlaceId = "fr-1";

/** A value put into a message: as it is, or another text translated together with the message. */
export type NoticeParam = string | number | { readonly key: TextKey };

/**
 * The banner's message, held as its key and parameters so that it is translated when shown and
 * follows a change of language.
 */
export interface Notice {
  readonly key: TextKey;
  readonly params?: Readonly<Record<string, NoticeParam>>;
}

/**
 * The public address as read, empty before a read, or the mark of a failed read, which is turned
 * into text when shown so that it follows a change of language.
 */
export type PublicIp = string | { readonly key: "x.ipUnreachable" };

export interface DeviceRecord {
  id: string;
  name: string;
  addedAt: number | null;
  isCurrent: boolean;
}

export interface Settings {
  killSwitch: boolean;
  allowLan: boolean;
  autoConnect: boolean;
  autoReconnect: boolean;
  notifyReconnect: boolean;
  autoUpdate: boolean;
  excludedApps: string[];
  protocol: Protocol;
}

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  killSwitch: false,
  allowLan: true,
  autoConnect: false,
  autoReconnect: true,
  notifyReconnect: true,
  autoUpdate: true,
  excludedApps: [],
  protocol: "wireguard",
});

export const SETTINGS_FIELDS = [
  "killSwitch",
  "allowLan",
  "autoConnect",
  "autoReconnect",
  "notifyReconnect",
  "autoUpdate",
  "excludedApps",
  "protocol",
] as const satisfies readonly (keyof Settings)[];

export interface AppState {
  booted: boolean;
  startStep: StartStep;
  activateStep: ActivateStep;
  activateFailure: Outcome | null;
  keyField: string;
  keyBusy: boolean;
  keyRevealed: boolean;
  keyCopied: boolean;
  permissionNeeded: boolean;
  onboardingExitId: PlaceId | null;
  limitDevices: DeviceRecord[];
  limitSelection: string | null;
  link: LinkState;
  /** One message for the banner, or none. */
  notice: Notice | null;
  firstConnectionPending: boolean;
  offline: boolean;
  tunnelUnsupported: boolean;
  openAtLogin: boolean | null;
  publicIp: PublicIp;
  connectedAt: number | null;
  rxBytes: number;
  txBytes: number;
  handshakeAgeSec: number | null;
  exitId: PlaceId;
  fastest: boolean;
  latency: Readonly<Record<PlaceId, number>>;
  probing: boolean;
  probed: boolean;
  maintenance: PlaceId[];
  maintenanceNote: string | null;
  announcement: string | null;
  accessKey: string;
  quotaKnown: boolean;
  quotaBlocked: boolean;
  quotaUnlimited: boolean;
  quotaBytes: number;
  usedBytes: number;
  keyExpired: boolean;
  expiresAt: number | null;
  deviceCount: number;
  devicesMax: number;
  devices: DeviceRecord[];
  settings: Settings;
  lang: Lang;
  checkingUpdate: boolean;
  /** A text key, or empty. */
  updateStatusKey: TextKey | "";
  updateUrl: string | null;
  helpQuery: string;
  supportSent: boolean;
  supportMailUnavailable: boolean;
}

export function initialState(): AppState {
  return {
    booted: false,
    startStep: "splash",
    activateStep: "none",
    activateFailure: null,
    keyField: "",
    keyBusy: false,
    keyRevealed: false,
    keyCopied: false,
    permissionNeeded: true,
    onboardingExitId: null,
    limitDevices: [],
    limitSelection: null,
    link: "off",
    notice: null,
    firstConnectionPending: false,
    offline: false,
    tunnelUnsupported: false,
    openAtLogin: null,
    publicIp: "",
    connectedAt: null,
    rxBytes: 0,
    txBytes: 0,
    handshakeAgeSec: null,
    exitId: FIRST_EXIT_ID,
    fastest: true,
    latency: {},
    probing: false,
    probed: false,
    maintenance: [],
    maintenanceNote: null,
    announcement: null,
    accessKey: "",
    quotaKnown: false,
    quotaBlocked: false,
    quotaUnlimited: false,
    quotaBytes: 0,
    usedBytes: 0,
    keyExpired: false,
    expiresAt: null,
    deviceCount: 0,
    devicesMax: 3,
    devices: [],
    settings: { ...DEFAULT_SETTINGS, excludedApps: [] },
    lang: "en",
    checkingUpdate: false,
    updateStatusKey: "",
    updateUrl: null,
    helpQuery: "",
    supportSent: false,
    supportMailUnavailable: false,
  };
}

export type StatePatch = Partial<AppState>;
export type Listener = () => void;

// ---- The controller's memory: values kept beside the state record, never shown directly ----

/** The preferences record as stored under "kestrun.prefs.v1"; unknown fields are carried along. */
export interface Prefs extends Partial<Settings> {
  lang?: Lang;
  exitId?: PlaceId;
  fastest?: boolean;
  onboarded?: boolean;
  vpnPermSeen?: boolean;
  firstConnDone?: boolean;
  tunnelAddress?: string;
  tunnelAddress6?: string;
  serverPublic?: string;
  serverEndpoint?: string;
  [field: string]: unknown;
}

/** Link name ("hysteria2", "reality", optionally "@" and a place code) to share link. */
export type LinkMap = Record<string, string>;

export interface Memory {
  prefs: Prefs;
  /** WireGuard private key issued for this device; memory only, and the "wgPrivateKey" secret. */
  privateKey: string;
  links: LinkMap;
  /** This machine's device id once known (see keys.ts). */
  deviceId: string | null;
}

function initialMemory(): Memory {
  return { prefs: {}, privateKey: "", links: {}, deviceId: null };
}

// ---- The store: one owned object per page life ----

interface PageStore {
  state: AppState;
  listeners: Listener[];
  /** Mutable in place by the logic modules that own each field; never observed. */
  memory: Memory;
}

function freshStore(): PageStore {
  return { state: initialState(), listeners: [], memory: initialMemory() };
}

let store: PageStore = freshStore();

export function getState(): AppState {
  return store.state;
}

/** Replaces the record when any field differs (Object.is, so NaN equals NaN) and notifies in order. */
export function setState(patch: StatePatch | ((current: AppState) => StatePatch)): void {
  const state = store.state;
  const p = typeof patch === "function" ? patch(state) : patch;
  const keys = Object.keys(p) as (keyof AppState)[];
  if (keys.every((k) => Object.is(p[k], state[k]))) return;
  store.state = { ...state, ...p };
  // A listener that unsubscribes during the round must not shift the others.
  for (const l of [...store.listeners]) l();
}

export function subscribe(listener: Listener): () => void {
  const owner = store;
  owner.listeners.push(listener);
  return () => {
    owner.listeners = owner.listeners.filter((l) => l !== listener);
  };
}

/**
 * The screens' view of the record: re-renders when the selected value changes (Object.is).
 * Select a field or a value derived without building a new object, or it changes every time.
 */
export function useAppState<T>(selector: (state: AppState) => T): T {
  const read = (): T => selector(store.state);
  return useSyncExternalStore(subscribe, read, read);
}

/** The controller's memory of this page life. */
export function getMemory(): Memory {
  return store.memory;
}

/** Puts the record, listeners and memory back to their start values (tests, and one page life). */
export function resetStore(): void {
  store = freshStore();
}
