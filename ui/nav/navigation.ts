// In-memory paths: one stack of screens per tab, the active tab, and the back rules.
import { useSyncExternalStore } from "react";
import { PATHS, TAB_PATHS, type Path } from "./paths";

export type TabIndex = 0 | 1 | 2 | 3;
/** Tabs whose stack drops back to the first screen when the user switches to them. */
const RESETS: readonly boolean[] = [false, false, true, true];

/** The tab that owns a path. */
export function tabOf(path: string): TabIndex {
  if (path.startsWith(PATHS.places)) return 1;
  if (path.startsWith(PATHS.help)) return 2;
  if (path.startsWith(PATHS.account)) return 3;
  return 0;
}

interface NavState {
  tab: TabIndex;
  // Each tab's stack; an unvisited tab's stack is empty until it is shown.
  stacks: Stacks;
  // Whether the active tab's content was shown before it became active this time.
  again: boolean;
}
type Stack = readonly string[];
type Stacks = readonly [Stack, Stack, Stack, Stack];

const START: NavState = { tab: 0, stacks: [[PATHS.home], [], [], []], again: false };
let state: NavState = START;
const listeners = new Set<() => void>();

function set(next: Omit<NavState, "again">): void {
  const again = next.tab === state.tab ? state.again : state.stacks[next.tab].length > 0;
  state = { ...next, again };
  for (const l of listeners) l();
}

function withStack(tab: TabIndex, stack: readonly string[]): NavState {
  const stacks = [...state.stacks] as [Stack, Stack, Stack, Stack];
  stacks[tab] = stack;
  return { tab, stacks, again: state.again };
}

function top(tab: TabIndex): string {
  const s = state.stacks[tab];
  return s[s.length - 1] ?? TAB_PATHS[tab];
}

function normalise(path: string): string {
  const p = path.trim();
  if (!p.startsWith("/")) return "/" + p;
  return p.length > 1 && p.endsWith("/") ? p.slice(0, -1) : p;
}

export function currentPath(): string {
  return top(state.tab);
}

/** Shows the path's screen in the tab that owns it; a tab's own root path shows its first screen. */
export function navigate(path: Path): void {
  show(normalise(path));
}

function show(p: string): void {
  const tab = tabOf(p);
  const stack = state.stacks[tab];
  if (p === TAB_PATHS[tab]) set(withStack(tab, [p]));
  else if (stack[stack.length - 1] === p) set({ ...state, tab });
  else set(withStack(tab, [...stack, p]));
}

export function canGoBack(): boolean {
  return state.stacks[state.tab].length > 1;
}

export function back(): void {
  if (!canGoBack()) return;
  const stack = state.stacks[state.tab];
  set(withStack(state.tab, stack.slice(0, -1)));
}

/** Shows the path in place of the current screen. */
export function replace(path: Path): void {
  const p = normalise(path);
  const tab = tabOf(p);
  if (tab !== state.tab) {
    show(p);
    return;
  }
  const stack = state.stacks[tab];
  set(withStack(tab, [...stack.slice(0, -1), p]));
}

/** A back button: back through the stack when it allows, else to the screen's parent. */
export function goBackOr(parentPath: Path): void {
  if (canGoBack()) back();
  else replace(parentPath);
}

/** A tab button: the active tab's own button does nothing; Help and Account start over. */
export function selectTab(index: TabIndex): void {
  if (index === state.tab) return;
  const stack = state.stacks[index];
  if (RESETS[index] || stack.length === 0) set(withStack(index, [TAB_PATHS[index]]));
  else set({ ...state, tab: index });
}

/** Back to a fresh start on Home (tests, and the gate when the main area is left). */
export function resetNavigation(path: Path = PATHS.home): void {
  state = START;
  if (path !== PATHS.home) navigate(path);
  else set(state);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export interface Route {
  path: string;
  id?: string;
}

/** The help article id of a path: its single segment after /help/, else "slow". */
export function routeOf(path: string): Route {
  const help = `${PATHS.help}/`;
  if (!path.startsWith(help)) return { path };
  const rest = path.slice(help.length).split("/").filter(Boolean);
  return { path, id: rest.length === 1 ? rest[0] : "slow" };
}

export function useRoute(): Route {
  return routeOf(useSyncExternalStore(subscribe, currentPath, currentPath));
}

/** True when the active tab had been shown before this activation. */
export function useTabAgain(): boolean {
  const get = (): boolean => state.again;
  return useSyncExternalStore(subscribe, get, get);
}

export function useActiveTab(): TabIndex {
  const get = (): TabIndex => state.tab;
  return useSyncExternalStore(subscribe, get, get);
}

/** Each tab's current top path, for keeping visited tabs' screens. */
export function useTabStacks(): Stacks {
  const get = () => state.stacks;
  return useSyncExternalStore(subscribe, get, get);
}

const api = { navigate, back, replace, canGoBack, goBackOr };
export function useNavigation(): typeof api {
  // Re-render on changes so that canGoBack() reads fresh.
  useSyncExternalStore(subscribe, currentPath, currentPath);
  return api;
}
