// The main area's screens by path and layout class; areas not built yet show a placeholder.
import type { ReactNode } from "react";
import { HomeRoute } from "../screens/home";
import { PlacesScreen, TabletPlacesScreen } from "../screens/places";
import {
  DevicesScreen,
  KeyAccountScreen,
  KeyDetailsScreen,
  TabletAccountList,
  TabletAccountPane,
} from "../screens/account";
import type { DeviceLayout } from "../layout";
import { PATHS, type HelpPath, type NamedPath } from "../nav";
import { HelpDetail, HelpListScreen } from "../screens/help";
import {
  AppsOutsideScreen,
  LanguageAboutScreen,
  LicensesScreen,
  SettingsHome,
  UpdatesScreen,
} from "../screens/settings";

type Render = (layout: DeviceLayout, id?: string) => ReactNode;

/** Every help page is one route, by its id. */
const HELP_PAGE = `${PATHS.help}/[id]` as const;
/** Each named path but the help pages, which the one help route shows. */
type Routed = Exclude<NamedPath, HelpPath> | typeof HELP_PAGE;

export const ROUTES: Readonly<Record<Routed, Render>> = {
  [PATHS.home]: () => <HomeRoute />,
  [PATHS.places]: ({ tablet }) => (tablet ? <TabletPlacesScreen /> : <PlacesScreen />),
  [PATHS.help]: () => <HelpListScreen />,
  [HELP_PAGE]: (_, id) => <HelpDetail key={id ?? "slow"} id={id ?? "slow"} />,
  [PATHS.account]: ({ tablet, landscape }) =>
    landscape ? (
      <TabletAccountPane pane="key" />
    ) : tablet ? (
      <TabletAccountList />
    ) : (
      <KeyAccountScreen />
    ),
  [PATHS.key]: ({ landscape }) =>
    landscape ? <TabletAccountPane pane="key" /> : <KeyDetailsScreen />,
  [PATHS.devices]: ({ landscape }) =>
    landscape ? <TabletAccountPane pane="devices" /> : <DevicesScreen />,
  [PATHS.settings]: () => <SettingsHome />,
  [PATHS.apps]: () => <AppsOutsideScreen />,
  [PATHS.language]: () => <LanguageAboutScreen />,
  [PATHS.licenses]: () => <LicensesScreen />,
  [PATHS.updates]: () => <UpdatesScreen />,
};

function isRouted(key: string): key is Routed {
  return Object.hasOwn(ROUTES, key);
}

/** The screen of a path; an unknown path shows its tab's first screen. */
export function screenFor(path: string, layout: DeviceLayout, id?: string): ReactNode {
  const key = path.startsWith(`${PATHS.help}/`) ? HELP_PAGE : path;
  const fallback = path.startsWith(PATHS.account) ? PATHS.account : PATHS.home;
  return ROUTES[isRouted(key) ? key : fallback](layout, id);
}
