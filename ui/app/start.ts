// The page's start-up: what the logic and the navigation need joined before the first screen shows.
// Importing a module sets up nothing by itself; this is the one call that does.
import { IS_DESKTOP } from "../logic";
import { startLogic } from "../logic/start";
import { setNavigationHandler } from "../logic/wiring";
import { navigate } from "../nav";
import { watchAccessibleNames } from "../theme";

export function startPage(): void {
  startLogic();
  if (IS_DESKTOP && typeof document !== "undefined") watchAccessibleNames(document.body);
  // The logic asks for screens (Home after a connect, Account for a refused key) through this.
  setNavigationHandler((path) => {
    try {
      navigate(path);
    } catch {
      // the current screen stays
    }
  });
}
