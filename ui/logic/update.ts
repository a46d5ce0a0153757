// The update check: which build is the latest for this system, whether its download address is
// one we trust, and opening it in the browser. The program never updates itself.
import { getPublic, KestrunApiError, readNumber } from "./api";
import { DESKTOP_BUILD, DESKTOP_OS, DESKTOP_VERSION, getEnv, IS_DESKTOP } from "./bridge";
import { UPDATE_HOSTS } from "./deployment";
import { savePrefs } from "./persist";
import { getState, setState } from "./store";

export const VERSION_LABEL = DESKTOP_VERSION;
export const BUILD_NUMBER = DESKTOP_BUILD;

export interface Release {
  versionCode: number;
  version: string;
  url: string | null;
}

export interface VersionDocument {
  version: string;
  versionCode: number;
  ipaVersionCode: number | null;
  ipaUrl: string | null;
  apkUrl: string | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function allowedHttps(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return (
    url.protocol === "https:" &&
    url.username === "" &&
    url.password === "" &&
    UPDATE_HOSTS.includes(url.hostname.toLowerCase())
  );
}

/** The address when it leads to one of our own hosts over HTTPS, else null. */
export function acceptedUpdateUrl(text: unknown): string | null {
  if (typeof text !== "string") return null;
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const lower = trimmed.toLowerCase();
  if (lower.startsWith("https:")) return allowedHttps(trimmed) ? trimmed : null;
  if (lower.startsWith("itms-services:")) {
    const q = trimmed.indexOf("?");
    const query = new URLSearchParams(q < 0 ? "" : trimmed.slice(q + 1));
    const manifest = query.get("url");
    return query.get("action") === "download-manifest" &&
      manifest !== null &&
      allowedHttps(manifest)
      ? trimmed
      : null;
  }
  return null;
}

async function getJson(pathAndQuery: string): Promise<unknown> {
  const { status, json } = await getPublic(pathAndQuery);
  if (status !== 200 || json === undefined) throw new KestrunApiError("server", status);
  return json;
}

/** The first entry with the highest build number, or null for an empty list. */
export async function latestRelease(platform: string): Promise<Release | null> {
  const json = await getJson(`/releases?platform=${encodeURIComponent(platform)}`);
  const list = isRecord(json) && Array.isArray(json.releases) ? json.releases : [];
  let best: { entry: unknown; code: number } | null = null;
  for (const entry of list) {
    const code = (isRecord(entry) ? readNumber(entry.versionCode) : null) ?? 0;
    if (best === null || code > best.code) best = { entry, code };
  }
  if (best === null) return null;
  const entry = isRecord(best.entry) ? best.entry : {};
  return {
    versionCode: best.code,
    version: typeof entry.version === "string" ? entry.version : "",
    url: acceptedUpdateUrl(entry.url),
  };
}

export async function fetchVersion(): Promise<VersionDocument> {
  const json = await getJson("/version.json");
  const doc = isRecord(json) ? json : {};
  return {
    version: typeof doc.version === "string" ? doc.version : "",
    versionCode: readNumber(doc.versionCode) ?? 0,
    ipaVersionCode: readNumber(doc.ipaVersionCode),
    ipaUrl: acceptedUpdateUrl(doc.ipa),
    apkUrl: acceptedUpdateUrl(doc.apk),
  };
}

async function newestBuild(): Promise<{ code: number; url: string | null }> {
  if (DESKTOP_OS === null) {
    const doc = await fetchVersion();
    return { code: doc.versionCode, url: doc.apkUrl };
  }
  const release = await latestRelease(DESKTOP_OS);
  return { code: release?.versionCode ?? 0, url: release?.url ?? null };
}

/** One check at a time; a second request while one runs is dropped. */
export async function checkUpdate(showUnreachable = false): Promise<void> {
  if (!IS_DESKTOP || getState().checkingUpdate) return;
  setState({ checkingUpdate: true });
  try {
    const { code, url } = await newestBuild();
    if (code > DESKTOP_BUILD && url !== null) {
      setState({ updateUrl: url, updateStatusKey: "x.updateReady" });
    } else {
      setState({
        updateUrl: null,
        updateStatusKey: code > DESKTOP_BUILD ? "x.updateNotPublished" : "x.updateCurrent",
      });
    }
  } catch {
    if (showUnreachable) setState({ updateStatusKey: "x.updateUnreachable" });
  } finally {
    setState({ checkingUpdate: false });
  }
}

export async function installUpdate(): Promise<void> {
  const url = getState().updateUrl;
  if (url === null) return;
  setState({ updateStatusKey: "x.updateBrowser" });
  try {
    await getEnv().openUrl(url);
  } catch {
    setState({ updateStatusKey: "x.updateFail" });
  }
}

export async function setAutoUpdate(on: boolean): Promise<void> {
  setState((s) => ({ settings: { ...s.settings, autoUpdate: on } }));
  await savePrefs();
  if (on) await checkUpdate(false);
}
