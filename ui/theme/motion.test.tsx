import { act, renderHook } from "@testing-library/react";
import { reducedMotion, setReducedMotion, useReducedMotion, useTicker } from "./motion";

afterEach(() => {
  vi.useRealTimers();
  setReducedMotion(null);
});

it("ticks every interval while active and freezes when not", async () => {
  vi.useFakeTimers({ now: 1_000 });
  const { result, rerender } = renderHook(({ active }) => useTicker(active, 500), {
    initialProps: { active: true },
  });
  await act(() => vi.advanceTimersByTimeAsync(1_000));
  expect(result.current).toBe(2_000);
  rerender({ active: false });
  await act(() => vi.advanceTimersByTimeAsync(3_000));
  expect(result.current).toBe(2_000);
  rerender({ active: true });
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(result.current).toBe(5_000);
});

it("stops ticking while the page is hidden and catches up when it shows again", async () => {
  vi.useFakeTimers({ now: 1_000 });
  const hidden = (value: boolean): void => {
    Object.defineProperty(document, "hidden", { configurable: true, value });
    document.dispatchEvent(new Event("visibilitychange"));
  };
  try {
    const { result } = renderHook(() => useTicker(true, 1_000));
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(result.current).toBe(2_000);
    act(() => hidden(true));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(result.current).toBe(2_000);
    expect(vi.getTimerCount()).toBe(0);
    act(() => hidden(false));
    expect(result.current).toBe(7_000);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(result.current).toBe(8_000);
  } finally {
    Object.defineProperty(document, "hidden", { configurable: true, value: false });
  }
});

it("follows the system's reduce-motion setting as it changes, unless forced", () => {
  let matches = false;
  const listeners: (() => void)[] = [];
  vi.stubGlobal("matchMedia", (query: string) => ({
    get matches() {
      return query.includes("reduce") && matches;
    },
    addEventListener: (_: string, l: () => void) => listeners.push(l),
    removeEventListener: () => {},
  }));
  const { result } = renderHook(() => useReducedMotion());
  expect(result.current).toBe(false);
  matches = true;
  act(() => listeners.forEach((l) => l()));
  expect(result.current).toBe(true);
  act(() => setReducedMotion(false));
  expect(result.current).toBe(false);
  expect(reducedMotion()).toBe(false);
  vi.unstubAllGlobals();
});
