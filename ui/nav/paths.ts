// Every path the page shows, in one table: screens say where they go by name, the route table says
// what each path shows, and the compiler holds both to the same set.
export const PATHS = {
  home: "/",
  places: "/places",
  help: "/help",
  contact: "/help/contact",
  diagnostics: "/help/diag",
  account: "/account",
  key: "/account/key",
  devices: "/account/devices",
  settings: "/account/settings",
  apps: "/account/apps",
  language: "/account/language",
  licenses: "/account/licenses",
  updates: "/account/updates",
} as const;

export type NamedPath = (typeof PATHS)[keyof typeof PATHS];
/** A help page by its id: an article, or the contact and diagnostics pages. */
export type HelpPath = `${typeof PATHS.help}/${string}`;
export type Path = NamedPath | HelpPath;

export function helpPath(id: string): HelpPath {
  return `${PATHS.help}/${id}`;
}

/** The tabs' own paths, in the tabs' order. */
export const TAB_PATHS = [PATHS.home, PATHS.places, PATHS.help, PATHS.account] as const;

const NAMED: ReadonlySet<string> = new Set(Object.values(PATHS));

/** A path read from outside the page (a query string): one of the table's or a help page, else Home. */
export function asPath(text: string | null): Path {
  if (text === null) return PATHS.home;
  if (NAMED.has(text)) return text as NamedPath;
  return text.startsWith(`${PATHS.help}/`) ? (text as HelpPath) : PATHS.home;
}
