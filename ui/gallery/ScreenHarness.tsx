// Development only: one settings or help screen alone at a path, for the browser suites and the
// gallery. Never part of the shipped page.
import { useEffect } from "react";
import { setState, type AppState } from "../logic/store";
import { PATHS, resetNavigation, useRoute, type Path } from "../nav";
import { HelpDetail, HelpListScreen } from "../screens/help";
import {
  AppsOutsideScreen,
  LanguageAboutScreen,
  LicensesScreen,
  SettingsHome,
  UpdatesScreen,
} from "../screens/settings";

const SCREENS: Readonly<Record<string, () => React.JSX.Element>> = {
  [PATHS.settings]: SettingsHome,
  [PATHS.apps]: AppsOutsideScreen,
  [PATHS.language]: LanguageAboutScreen,
  [PATHS.licenses]: LicensesScreen,
  [PATHS.updates]: UpdatesScreen,
  [PATHS.help]: HelpListScreen,
};

/** Named states the suites and screenshots ask for. */
export const HARNESS_STATES: Record<string, Partial<AppState>> = {
  plain: {},
  login: { openAtLogin: true },
  offered: { updateUrl: "https://example.invalid/kestrun.deb", updateStatusKey: "x.updateReady" },
  current: { updateStatusKey: "x.updateCurrent" },
  unreachable: { updateStatusKey: "x.updateUnreachable" },
  checking: { checkingUpdate: true },
  offline: { offline: true, quotaKnown: true, link: "off", latency: {} },
  allWell: { offline: false, quotaKnown: true, link: "on", latency: { fr: 42 }, exitId: "fr" },
  noMail: { supportMailUnavailable: true },
  query: { helpQuery: "diag" },
};

export function ScreenHarness({ path, state }: { path: Path; state: string | null }) {
  useEffect(() => {
    resetNavigation(path);
    setState(HARNESS_STATES[state ?? "plain"] ?? {});
  }, [path, state]);
  const route = useRoute();
  const Screen = route.id !== undefined ? HelpDetail : SCREENS[route.path];
  return (
    <div className="k-app" style={{ height: "100vh", display: "flex" }} data-path={route.path}>
      {Screen ? <Screen /> : null}
    </div>
  );
}
