// The page's root: starts the logic, covers the window until the fonts are in, and shows the
// onboarding area or the main area by state.
import { useEffect, useState } from "react";
import { boot, useAppState, type AppState } from "../logic";
import { loadFonts, useReducedMotion } from "../theme";
import { markNextFrame, useDeviceLayout } from "../layout";
import { BottomBar, SideNav } from "./NavBars";
import { resetNavigation, useActiveTab, useRoute, useTabAgain } from "../nav";
import { screenFor } from "./routes";
import { ActivateScreen, SplashStep, StartScreen } from "../screens/onboarding";

let booted = false;
function bootOnce(): void {
  if (booted) return;
  booted = true;
  void boot();
}

export const FONT_COVER_MS = 1000;

/** Covers the window in the deep colour until the fonts are in, for at most FONT_COVER_MS. */
export function useFontCover(): boolean {
  const [covered, setCovered] = useState(true);
  useEffect(() => {
    let live = true;
    void loadFonts(document, FONT_COVER_MS).then(() => {
      if (!live) return;
      setCovered(false);
      markNextFrame("kestrun:uncovered");
    });
    return () => {
      live = false;
    };
  }, []);
  return covered;
}

/** The onboarding area holds until the state has a booted, activated, stored key. */
export function showsOnboarding(
  s: Pick<AppState, "booted" | "activateStep" | "startStep" | "accessKey">,
): boolean {
  return !s.booted || s.activateStep !== "none" || s.startStep !== "enterKey" || s.accessKey === "";
}

function Onboarding() {
  const isBooted = useAppState((s) => s.booted);
  const activating = useAppState((s) => s.activateStep !== "none");
  if (!isBooted) return <SplashStep />;
  return activating ? <ActivateScreen /> : <StartScreen />;
}

function TabContent() {
  const layout = useDeviceLayout();
  const tab = useActiveTab();
  const { path, id } = useRoute();
  const reduced = useReducedMotion();
  const again = useTabAgain();
  return (
    <div
      key={tab}
      className={`k-tab-content${again && !reduced ? " k-tab-again" : ""}`}
      data-path={path}
    >
      {screenFor(path, layout, id)}
    </div>
  );
}

function MainArea() {
  const { tablet, landscape } = useDeviceLayout();
  const firstConnection = useAppState((s) => s.firstConnectionPending);
  const bars = !firstConnection;
  useEffect(() => markNextFrame("kestrun:main-shown"), []);
  return (
    <div className={`k-main${landscape ? " k-main--row" : ""}`}>
      {bars && landscape && <SideNav />}
      <TabContent />
      {bars && !landscape && <BottomBar tablet={tablet} />}
    </div>
  );
}

export function App() {
  useEffect(bootOnce, []);
  const covered = useFontCover();
  const onboarding = useAppState(showsOnboarding);
  const reduced = useReducedMotion();
  useEffect(() => {
    // Entering the main area starts on Home with fresh stacks.
    if (!onboarding) resetNavigation();
  }, [onboarding]);
  return (
    <div className="k-app">
      <div key={onboarding ? "on" : "main"} className={reduced ? "k-area" : "k-area k-area-fade"}>
        {onboarding ? <Onboarding /> : <MainArea />}
      </div>
      {covered && <div className="k-cover" data-testid="font-cover" />}
    </div>
  );
}
