// What a page life needs set up before the logic runs, called by the page's start-up and the tests'
// environment: the texts with this build's values, and the connection's hooks in the key's status.
import { disconnect, restartTunnel } from "./controller";
import { startPageTexts } from "./i18n";
import { setLinkHooks } from "./status";

export function startLogic(): void {
  startPageTexts();
  // A service answer may end or move the connection; the key's status sits below the controller.
  setLinkHooks({ disconnect, restartTunnel });
}
