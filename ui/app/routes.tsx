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
import type { DeviceLayout } from "./layout";
import { HelpDetail, HelpListScreen } from "../screens/help";
import {
  AppsOutsideScreen,
  LanguageAboutScreen,
  LicensesScreen,
  SettingsHome,
  UpdatesScreen,
} from "../screens/settings";

type Render = (layout: DeviceLayout, id?: string) => ReactNode;

export const ROUTES: Readonly<Record<string, Render>> = {
  "/": () => <HomeRoute />,
  "/places": ({ tablet }) => (tablet ? <TabletPlacesScreen /> : <PlacesScreen />),
  "/help": () => <HelpListScreen />,
  "/help/[id]": (_, id) => <HelpDetail key={id ?? "slow"} id={id ?? "slow"} />,
  "/account": ({ tablet, landscape }) =>
    landscape ? (
      <TabletAccountPane pane="key" />
    ) : tablet ? (
      <TabletAccountList />
    ) : (
      <KeyAccountScreen />
    ),
  "/account/key": ({ landscape }) =>
    landscape ? <TabletAccountPane pane="key" /> : <KeyDetailsScreen />,
  "/account/devices": ({ landscape }) =>
    landscape ? <TabletAccountPane pane="devices" /> : <DevicesScreen />,
  "/account/settings": () => <SettingsHome />,
  "/account/apps": () => <AppsOutsideScreen />,
  "/account/language": () => <LanguageAboutScreen />,
  "/account/licenses": () => <LicensesScreen />,
  "/account/updates": () => <UpdatesScreen />,
};

/** The screen of a path; an unknown path shows its tab's first screen. */
export function screenFor(path: string, layout: DeviceLayout, id?: string): ReactNode {
  const key = path.startsWith("/help/") ? "/help/[id]" : path;
  const render = ROUTES[key] ?? ROUTES[path.startsWith("/account") ? "/account" : "/"];
  return render?.(layout, id) ?? null;
}
