import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// Not `new URL(path, import.meta.url)`: bundlers rewrite that form into an asset address when
// another workspace's browser-like test environment loads this file.
export const REPO_ROOT = `${resolve(dirname(fileURLToPath(import.meta.url)), "../../..")}/`;

export interface Place {
  code: string;
  ipv4: string;
  host: string;
}

/** The deployment values the service needs, read from one profile file. */
export interface Profile {
  apiHost: string;
  siteHost: string;
  downloadHost: string;
  serviceDomain: string;
  places: Place[];
}

export function profilePath(name = process.env.KESTRUN_PROFILE ?? "dev"): string {
  return `${REPO_ROOT}deploy/profiles/${name}.json`;
}

function text(value: unknown, what: string): string {
  if (typeof value !== "string" || value === "") throw new Error(`profile: ${what} missing`);
  return value;
}

function hostOf(url: unknown, what: string): string {
  return new URL(text(url, what)).hostname.toLowerCase();
}

export function readProfile(file = profilePath()): Profile {
  const raw = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
  const apiHost = hostOf(raw.api_base, "api_base");
  const siteHost = hostOf(raw.site, "site");
  const updateHosts = Array.isArray(raw.update_hosts)
    ? raw.update_hosts.filter((h): h is string => typeof h === "string").map((h) => h.toLowerCase())
    : [];
  // The accepted update hosts are the API's, the website's and one download server's.
  const downloadHost =
    updateHosts.find((h) => h !== apiHost && h !== siteHost) ?? updateHosts.at(-1) ?? apiHost;
  const placesRaw = raw.places;
  if (typeof placesRaw !== "object" || placesRaw === null)
    throw new Error("profile: places missing");
  const places = Object.entries(placesRaw as Record<string, Record<string, unknown>>).map(
    ([code, p]) => ({
      code,
      ipv4: text(p.ipv4, `places.${code}.ipv4`),
      host: text(p.host, `places.${code}.host`).toLowerCase(),
    }),
  );
  return {
    apiHost,
    siteHost,
    downloadHost,
    serviceDomain: text(raw.service_domain, "service_domain").toLowerCase(),
    places,
  };
}
