// Reduced motion (the system's setting, or a forced value for development) and small motion helpers.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type RefObject,
} from "react";

const QUERY = "(prefers-reduced-motion: reduce)";
let forced: boolean | null = null;
let listeners: (() => void)[] = [];
const notify = (): void => listeners.forEach((l) => l());

function media(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(QUERY)
    : null;
}

export function reducedMotion(): boolean {
  return forced ?? media()?.matches ?? false;
}

/** Forces reduced motion on or off, or back to the system's setting with null. */
export function setReducedMotion(value: boolean | null): void {
  forced = value;
  notify();
}

function subscribeMotion(listener: () => void): () => void {
  listeners.push(listener);
  const mq = media();
  mq?.addEventListener?.("change", listener);
  return () => {
    listeners = listeners.filter((l) => l !== listener);
    mq?.removeEventListener?.("change", listener);
  };
}

export function useReducedMotion(): boolean {
  return useSyncExternalStore(subscribeMotion, reducedMotion, reducedMotion);
}

const pageHidden = (): boolean => typeof document !== "undefined" && document.hidden;

/**
 * The current time, refreshed every `interval` ms while active and the page is shown (and at once
 * on becoming active or shown again): a window in the tray wakes for nobody.
 */
export function useTicker(active: boolean, interval = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    let id: ReturnType<typeof setInterval> | undefined;
    const tick = (): void => setNow(Date.now());
    const follow = (): void => {
      if (id !== undefined) clearInterval(id);
      id = undefined;
      if (pageHidden()) return;
      tick();
      id = setInterval(tick, interval);
    };
    const first = setTimeout(follow, 0);
    document.addEventListener("visibilitychange", follow);
    return () => {
      clearTimeout(first);
      if (id !== undefined) clearInterval(id);
      document.removeEventListener("visibilitychange", follow);
    };
  }, [active, interval]);
  return now;
}

export interface TweenStep {
  to: Keyframe;
  duration: number;
  easing?: string;
}

/**
 * Moves an element's properties to `to` (a chain of steps) from wherever they are now. The first
 * drawing is already at its target, so nothing moves then. Elements without the Web Animations API
 * (tests) simply take the last values.
 */
export function useTween<T extends Element>(
  ref: RefObject<T | null>,
  key: string,
  steps: readonly TweenStep[],
  restartFrom?: Keyframe,
): void {
  const first = useRef(true);
  const running = useRef<Animation | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (first.current) {
      first.current = false;
      return;
    }
    if (!el || typeof el.animate !== "function" || steps.length === 0) return;
    const props = Object.keys(steps[steps.length - 1]?.to ?? {});
    const style = getComputedStyle(el) as unknown as Record<string, string>;
    const now: Keyframe = restartFrom ?? Object.fromEntries(props.map((p) => [p, style[p]]));
    running.current?.cancel();
    const total = steps.reduce((sum, s) => sum + s.duration, 0);
    const frames: Keyframe[] = [{ ...now, offset: 0 }];
    let at = 0;
    for (const [i, s] of steps.entries()) {
      const from = frames[i];
      if (from) from.easing = s.easing ?? "linear";
      at += s.duration;
      frames.push({ ...s.to, offset: total === 0 ? 1 : at / total });
    }
    running.current = el.animate(frames, { duration: total, fill: "forwards" });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  useEffect(() => () => running.current?.cancel(), []);
}

// ---- stepped loops ----
// An idle loop that moves a drawing by a pixel or two has only a handful of distinct frames. Showing
// just those, from timers, costs a few repaints a second instead of one every display frame.

export type Easing = (t: number) => number;

/** A CSS cubic-bezier curve as a function of time (0..1). */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): Easing {
  const at = (a: number, b: number, s: number): number =>
    3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
  return (t) => {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 40; i++) {
      const mid = (lo + hi) / 2;
      if (at(x1, x2, mid) < t) lo = mid;
      else hi = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
  };
}
export const LINEAR: Easing = (t) => t;
export const EASE_IN_OUT: Easing = cubicBezier(0.42, 0, 0.58, 1);
export const EASE_OUT_CUBIC: Easing = cubicBezier(0.33, 1, 0.68, 1);

/** A value shown from `at` ms into a loop's cycle until the next step. */
export interface Step {
  at: number;
  value: number;
}

export interface Segment {
  to: number;
  duration: number;
  easing?: Easing;
}

/**
 * One cycle of a loop that starts at `from` and runs through `segments`, as the moments its value
 * moves by at least `quantum` (rounded to the nearest level, as the eased curve crosses each
 * half-way mark).
 * Steps closer than `minGap` ms to the one before are dropped, except a segment's last. The first step is
 * at 0 with `from`; the cycle lasts the sum of the durations.
 */
export function loopSteps(
  from: number,
  segments: readonly Segment[],
  quantum: number,
  minGap = 0,
): Step[] {
  const steps: Step[] = [{ at: 0, value: from }];
  let start = 0;
  let value = from;
  for (const { to, duration, easing = LINEAR } of segments) {
    // Each step moves at least a quantum: a move smaller than that changes no pixel worth a frame.
    const n = to === value ? 0 : Math.max(1, Math.floor(Math.abs(to - value) / quantum + 1e-9));
    const first = steps.length;
    for (let k = 1; k <= n; k++) {
      // The moment the eased progress reaches (k - 0.5) / n.
      const target = (k - 0.5) / n;
      let lo = 0;
      let hi = 1;
      for (let i = 0; i < 40; i++) {
        const mid = (lo + hi) / 2;
        if (easing(mid) < target) lo = mid;
        else hi = mid;
      }
      const level = value + ((to - value) * k) / n;
      const step = { at: start + hi * duration, value: Math.round(level * 1e9) / 1e9 };
      const last = steps[steps.length - 1] as Step;
      if (step.at - last.at >= minGap) steps.push(step);
      else if (k === n) {
        // A segment always ends on its own value.
        if (steps.length > first) steps[steps.length - 1] = step;
        else steps.push(step);
      }
    }
    start += duration;
    value = to;
  }
  return steps;
}

/** The step showing `elapsed` ms after a loop started, and the ms until the next one. */
export function stepAt(steps: readonly Step[], cycle: number, elapsed: number): [Step, number] {
  const phase = ((elapsed % cycle) + cycle) % cycle;
  let i = 0;
  while (i + 1 < steps.length && (steps[i + 1]?.at ?? Infinity) <= phase) i++;
  const next = steps[i + 1]?.at ?? cycle + (steps[0]?.at ?? 0);
  return [steps[i] as Step, Math.max(1, next - phase)];
}

/**
 * Runs a stepped loop on `ref`'s element while `active` and the page is shown, handing each value to
 * `apply`. Nothing runs while the window is hidden or minimised; the loop keeps its phase.
 */
export function useStepLoop<T extends Element>(
  ref: RefObject<T | null>,
  active: boolean,
  steps: readonly Step[],
  cycle: number,
  /** Must keep its identity between renders (a module-level function). */
  apply: (el: T, value: number) => void,
  /** Shown when the loop stops. */
  rest: number,
): void {
  useEffect(() => {
    const el = ref.current;
    if (!active || !el || steps.length === 0) return;
    const started = Date.now();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const tick = (): void => {
      timer = undefined;
      if (pageHidden()) return;
      const [step, wait] = stepAt(steps, cycle, Date.now() - started);
      apply(el, step.value);
      timer = setTimeout(tick, wait);
    };
    const onVisibility = (): void => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      tick();
    };
    tick();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      if (timer !== undefined) clearTimeout(timer);
      apply(el, rest);
    };
  }, [ref, active, steps, cycle, apply, rest]);
}
