// The places table, latency measurement, the fastest choice and the offline re-probe.
import { isEndpoint } from "./api";
import { getEnv, IS_DESKTOP, perEnv } from "./bridge";
import type { TimerHandle } from "./env";
import { DEPLOYMENT } from "./deployment";
import { t } from "./i18n";
import { savePrefs } from "./persist";
import { getMemory, getState, setState, type AppState, type PlaceId } from "./store";
import { KestrunTunnelModule } from "./tunnel-bridge";

export interface Exit {
  id: PlaceId;
  code: "fr" | "my" | "id";
  nameKey: "france" | "malaysia" | "indonesia";
  placeKey: "x.place_fr" | "x.place_my" | "x.place_id";
  cityKey: "x.city_fr" | "x.city_my" | "x.city_id";
  host: string;
  port: number;
}

export const LATENCY_PORT = 443;
const PING_TIMEOUT_MS = 4000;
const REPROBE_MS = 10000;

/** In table order: the default place, the tie-break and the order of fall-backs and hops. */
export const EXITS: readonly Exit[] = Object.freeze([
  {
    id: "fr-1",
    code: "fr",
    nameKey: "france",
    placeKey: "x.place_fr",
    cityKey: "x.city_fr",
    host: DEPLOYMENT.places.fr.ipv4,
    port: LATENCY_PORT,
  },
  {
    id: "my-1",
    code: "my",
    nameKey: "malaysia",
    placeKey: "x.place_my",
    cityKey: "x.city_my",
    host: DEPLOYMENT.places.my.ipv4,
    port: LATENCY_PORT,
  },
  {
    id: "id-1",
    code: "id",
    nameKey: "indonesia",
    placeKey: "x.place_id",
    cityKey: "x.city_id",
    host: DEPLOYMENT.places.id.ipv4,
    port: LATENCY_PORT,
  },
] as const satisfies readonly Exit[]);

/** The place whose WireGuard endpoint the session answer may carry. */
export const API_EXIT_ID: PlaceId = "id-1";

const FIRST_EXIT = EXITS[0] as Exit;

export function isExitId(id: unknown): id is PlaceId {
  return EXITS.some((e) => e.id === id);
}

export function exitById(id: PlaceId | null | undefined): Exit {
  return EXITS.find((e) => e.id === id) ?? FIRST_EXIT;
}

export function exitEndpoint(id: PlaceId, endpoint: string): string {
  if (id === API_EXIT_ID && isEndpoint(endpoint)) return endpoint;
  const place = exitById(id);
  return `${place.host}:${place.port}`;
}

/** The WireGuard endpoint of the last session answer, or the empty text. */
export function serverEndpoint(): string {
  const value = getMemory().prefs.serverEndpoint;
  return typeof value === "string" ? value : "";
}

// ---- measuring ----

async function pingOnce(host: string): Promise<number | null> {
  const answer: unknown = await KestrunTunnelModule.ping(host, LATENCY_PORT, PING_TIMEOUT_MS);
  if (typeof answer !== "number" || !Number.isFinite(answer) || answer < 0) return null;
  return Math.max(1, Math.round(answer));
}

/** Round-trip milliseconds to one place: the better of two pings, or null when the first fails. */
export async function measure(place: Pick<Exit, "host" | "port">): Promise<number | null> {
  if (!EXITS.some((e) => e.host === place.host && e.port === place.port)) return null;
  const firstMs = await pingOnce(place.host);
  if (firstMs === null) return null;
  const second = await pingOnce(place.host);
  return second === null ? firstMs : Math.min(firstMs, second);
}

// ---- probing ----

interface ProbeLocal {
  running: Promise<void> | null;
  reprobe: TimerHandle | null;
}

// Probe bookkeeping belongs to one page life.
const probeLocal = perEnv((): ProbeLocal => ({ running: null, reprobe: null }));

/** Measures every place at once; a probe already running is shared, not repeated. */
export function probe(): Promise<void> {
  const mine = probeLocal();
  if (mine.running) return mine.running;
  const { link, probed } = getState();
  if (link === "on" && probed) return Promise.resolve();
  const run = runProbe(mine).finally(() => {
    if (mine.running === run) mine.running = null;
  });
  mine.running = run;
  return run;
}

async function runProbe(mine: ProbeLocal): Promise<void> {
  setState({ probing: true, latency: {} });
  let answered = 0;
  await Promise.all(
    EXITS.map(async (place) => {
      const ms = await measure(place).catch(() => null);
      if (ms === null) return;
      answered += 1;
      setState((s) => ({ latency: { ...s.latency, [place.id]: ms } }));
    }),
  );
  const offline = IS_DESKTOP && answered === 0 && getState().link !== "on";
  setState({ offline, probing: false, probed: true });

  if (offline && mine.reprobe === null) {
    mine.reprobe = getEnv().setInterval(() => void probe(), REPROBE_MS);
  } else if (!offline && mine.reprobe !== null) {
    getEnv().clearInterval(mine.reprobe);
    mine.reprobe = null;
  }

  const s = getState();
  if (s.fastest && s.link !== "on" && s.link !== "busy") {
    const best = fastestKnownId(s);
    if (best !== null) {
      setState({ exitId: best });
      void savePrefs();
    }
  }
}

/** The fastest measured place not under maintenance; earlier places win ties. */
export function fastestKnownId(state: Pick<AppState, "latency" | "maintenance">): PlaceId | null {
  let best: PlaceId | null = null;
  let bestMs = Infinity;
  for (const place of EXITS) {
    const ms = state.latency[place.id];
    if (ms === undefined || state.maintenance.includes(place.id)) continue;
    if (ms < bestMs) {
      best = place.id;
      bestMs = ms;
    }
  }
  return best;
}

// ---- labels ----

export function msLabel(
  state: Pick<AppState, "latency" | "probing" | "probed">,
  id: PlaceId,
): string {
  const ms = state.latency[id];
  // A no-break space: "23 ms" never parts at the end of a line.
  if (ms !== undefined) return `${ms}\u00a0${t("x.ms")}`;
  if (state.probing) return t("x.measuring");
  if (state.probed) return t("x.noAnswer");
  return t("ping");
}

export function destName(id: PlaceId): string {
  return t(exitById(id).nameKey);
}

export function destFull(id: PlaceId): string {
  return t(exitById(id).placeKey);
}

export function cityName(id: PlaceId): string {
  return t(exitById(id).cityKey);
}

/** The door drawn as selected: with Auto, the fastest known place (or the current one). */
export function shownPlaceId(
  state: Pick<AppState, "fastest" | "exitId" | "latency" | "maintenance">,
): PlaceId {
  return state.fastest ? (fastestKnownId(state) ?? state.exitId) : state.exitId;
}

/** Lit bars of the signal mark for a round trip in milliseconds. */
export function signalBars(ms: number | undefined): 0 | 1 | 2 | 3 {
  if (ms === undefined) return 0;
  if (ms < 120) return 3;
  if (ms < 250) return 2;
  return 1;
}

/** The places under maintenance, first in table order. */
export function firstMaintained(state: Pick<AppState, "maintenance">): Exit | null {
  return EXITS.find((e) => state.maintenance.includes(e.id)) ?? null;
}
