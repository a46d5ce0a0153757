// The facts the page's tests share with the shell's tests and the walks, from their one table in
// tests/contracts: the dev service's demo keys, the key the page stores its preferences under, and
// the window sizes of the three layouts.
import facts from "../../../tests/contracts/test-facts.json";

export type DemoKeyName = keyof typeof facts.demoKeys;
export type LayoutName = keyof typeof facts.layouts;
export interface WindowSize {
  width: number;
  height: number;
}

export const DEMO_KEYS: Readonly<Record<DemoKeyName, string>> = facts.demoKeys;
export const STORED_PREFS_KEY: string = facts.prefsKey;
/** Phone, tablet portrait and tablet landscape, in that order. */
export const LAYOUT_SIZES: Readonly<Record<LayoutName, WindowSize>> = facts.layouts;
