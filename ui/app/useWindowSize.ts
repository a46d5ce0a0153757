import { useSyncExternalStore } from "react";

// The window's inner size; local until the layout classes arrive.
function subscribe(listener: () => void): () => void {
  window.addEventListener("resize", listener);
  return () => window.removeEventListener("resize", listener);
}
const width = (): number => window.innerWidth;
const height = (): number => window.innerHeight;

export function useWindowSize(): { width: number; height: number } {
  return {
    width: useSyncExternalStore(subscribe, width, width),
    height: useSyncExternalStore(subscribe, height, height),
  };
}
