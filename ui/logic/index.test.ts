// What the compiler cannot say about the screens' one import point: what it keeps out, and which
// of two same-named operations it offers. That the screens find what they call, tsc already checks.
import { removeDevice } from "./account";
import * as logic from "./index";

// Writing the state, the platform, the wiring hooks and the start-up are reached from their own
// modules only.
const HIDDEN = [
  "setState",
  "resetStore",
  "getMemory",
  "installEnv",
  "getEnv",
  "invoke",
  "listen",
  "setNavigationHandler",
  "setLinkHooks",
  "startLogic",
  "startPageTexts",
  "readPrefs",
  "writePrefs",
  "getSecret",
  "setSecret",
  "removeSecret",
  "KestrunTunnelModule",
  "buildTunnel",
  "serviceApi",
] as const;

it.each(HIDDEN)("keeps %s out", (name) => {
  expect(name in logic).toBe(false);
});

it("exports the account's device removal, not the service client's", () => {
  expect(logic.removeDevice).toBe(removeDevice);
});
