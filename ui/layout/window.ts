// Layout classes: the window's current size picks phone, tablet portrait or tablet landscape.
import { useSyncExternalStore } from "react";

export const TABLET_MIN_SIDE = 600;

export interface DeviceLayout {
  tablet: boolean;
  landscape: boolean;
}

/** A window at least 600 on both sides is a tablet; a tablet wider than tall is landscape. */
export function layoutFor(width: number, height: number): DeviceLayout {
  const tablet = Math.min(width, height) >= TABLET_MIN_SIDE;
  return { tablet, landscape: tablet && width > height };
}

function subscribe(listener: () => void): () => void {
  window.addEventListener("resize", listener);
  return () => window.removeEventListener("resize", listener);
}

// A string snapshot keeps useSyncExternalStore stable between renders of the same class.
const snapshot = (): string => {
  const l = layoutFor(window.innerWidth, window.innerHeight);
  return l.tablet ? (l.landscape ? "tl" : "tp") : "p";
};

export function useDeviceLayout(): DeviceLayout {
  const s = useSyncExternalStore(subscribe, snapshot, snapshot);
  return { tablet: s !== "p", landscape: s === "tl" };
}

const width = (): number => window.innerWidth;
const height = (): number => window.innerHeight;

/** The window's inner size, live on resize. */
export function useWindowSize(): { width: number; height: number } {
  return {
    width: useSyncExternalStore(subscribe, width, width),
    height: useSyncExternalStore(subscribe, height, height),
  };
}
