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

/** The current time, refreshed every `interval` ms while active (and once on becoming active). */
export function useTicker(active: boolean, interval = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const tick = (): void => setNow(Date.now());
    const first = setTimeout(tick, 0);
    const id = setInterval(tick, interval);
    return () => {
      clearTimeout(first);
      clearInterval(id);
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
