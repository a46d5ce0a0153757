// The page's root: starts the logic, loads the fonts under a short cover, and shows the splash.
import { useEffect, useState } from "react";
import { boot } from "../logic";
import { loadFonts } from "../theme";
import { SplashStep } from "../screens/onboarding";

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
    void loadFonts(document, FONT_COVER_MS).then(() => live && setCovered(false));
    return () => {
      live = false;
    };
  }, []);
  return covered;
}

export function App() {
  useEffect(bootOnce, []);
  const covered = useFontCover();
  return (
    <div className="k-app">
      <SplashStep />
      {covered && <div className="k-cover" data-testid="font-cover" />}
    </div>
  );
}
