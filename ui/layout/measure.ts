// An element's measured size, live; zero until the first layout.
import { useLayoutEffect, useState, type RefObject } from "react";

export function useMeasure(ref: RefObject<HTMLElement | null>): { width: number; height: number } {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setSize({ width: r.width, height: r.height });
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(([entry]) => {
      if (entry) setSize({ width: entry.contentRect.width, height: entry.contentRect.height });
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return size;
}

/**
 * Marks the first frame drawn after now in the page's performance timeline, under `name`; the
 * start-up benchmark reads these marks from the real window.
 */
export function markNextFrame(name: string): void {
  if (typeof requestAnimationFrame !== "function" || typeof performance?.mark !== "function")
    return;
  requestAnimationFrame(() => requestAnimationFrame(() => performance.mark(name)));
}
