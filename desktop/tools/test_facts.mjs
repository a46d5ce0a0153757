// The facts the walks share with the page's tests and the shell's: the dev service's demo keys, the
// key the page stores its preferences under, and the three layouts' window sizes.
import { readFileSync } from "node:fs";

export const FACTS = JSON.parse(
  readFileSync(new URL("../../tests/contracts/test-facts.json", import.meta.url), "utf8"),
);
