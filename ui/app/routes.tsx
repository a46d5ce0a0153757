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
import { Placeholder } from "./Placeholder";

// Each area's screens, under the names the area will export them by.
const HelpListScreen = () => <Placeholder title="help.hT" />;
const HelpDetail = ({ id }: { id: string }) => (
  <Placeholder title="help.hT" parent="/help" key={id} />
);
const SettingsHome = () => <Placeholder title="set.sT" parent="/account" />;
const AppsOutsideScreen = () => <Placeholder title="set.apT" parent="/account/settings" />;
const LanguageAboutScreen = () => <Placeholder title="set.lgT" parent="/account/settings" />;
const LicensesScreen = () => <Placeholder title="x.licenses" parent="/account/language" />;
const UpdatesScreen = () => <Placeholder title="set.upT" parent="/account" />;

type Render = (layout: DeviceLayout, id?: string) => ReactNode;

export const ROUTES: Readonly<Record<string, Render>> = {
  "/": () => <HomeRoute />,
  "/places": ({ tablet }) => (tablet ? <TabletPlacesScreen /> : <PlacesScreen />),
  "/help": () => <HelpListScreen />,
  "/help/[id]": (_, id) => <HelpDetail id={id ?? "slow"} />,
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
