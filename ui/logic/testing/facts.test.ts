// The table the suites and the walks read stands for what the service and the page really use.
import { DEMO_KEYS as SERVED, UNKNOWN_DEMO_KEY } from "../../../tools/dev-service/src/keys.ts";
import { PREFS_KEY } from "../persist";
import { DEMO_KEYS, STORED_PREFS_KEY } from "./facts";

it("names the dev service's demo keys, and one it does not know", () => {
  expect(DEMO_KEYS).toEqual({ ...SERVED, unknown: UNKNOWN_DEMO_KEY });
});

it("names the key the page stores its preferences under", () => {
  expect(STORED_PREFS_KEY).toBe(PREFS_KEY);
});
