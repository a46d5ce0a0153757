import { act, renderHook } from "@testing-library/react";
import { getState, initialState, resetStore, setState, subscribe, useAppState } from "./store";

beforeEach(() => resetStore());

describe("store", () => {
  it("starts with the documented initial record", () => {
    const s = getState();
    expect(s.startStep).toBe("splash");
    expect(s.link).toBe("off");
    expect(s.exitId).toBe("fr-1");
    expect(s.fastest).toBe(true);
    expect(s.permissionNeeded).toBe(true);
    expect(s.devicesMax).toBe(3);
    expect(s.settings).toEqual({
      killSwitch: false,
      allowLan: true,
      autoConnect: false,
      autoReconnect: true,
      notifyReconnect: true,
      autoUpdate: true,
      excludedApps: [],
      protocol: "wireguard",
    });
  });

  it("replaces the record and calls listeners in subscription order before returning", () => {
    const order: string[] = [];
    const before = getState();
    subscribe(() => order.push(`a:${getState().helpQuery}`));
    subscribe(() => order.push(`b:${getState().helpQuery}`));
    setState({ helpQuery: "hi" });
    expect(order).toEqual(["a:hi", "b:hi"]);
    expect(getState()).not.toBe(before);
    expect(before.helpQuery).toBe("");
  });

  it("calls no listener when every field of the patch is identical", () => {
    let calls = 0;
    subscribe(() => calls++);
    setState({ link: "off", notice: null });
    setState({ rxBytes: NaN });
    setState({ rxBytes: NaN });
    expect(calls).toBe(1);
  });

  it("always notifies for a new map, even an empty one", () => {
    let calls = 0;
    subscribe(() => calls++);
    setState({ latency: {} });
    setState({ latency: {} });
    expect(calls).toBe(2);
  });

  it("takes a function of the current record", () => {
    setState({ rxBytes: 5 });
    setState((s) => ({ rxBytes: s.rxBytes + 1 }));
    expect(getState().rxBytes).toBe(6);
  });

  it("stops calling a listener once it unsubscribes", () => {
    let calls = 0;
    const off = subscribe(() => calls++);
    setState({ helpQuery: "1" });
    off();
    setState({ helpQuery: "2" });
    expect(calls).toBe(1);
  });

  it("gives every record its own settings and lists", () => {
    const a = initialState();
    a.settings.excludedApps.push("x.y");
    expect(initialState().settings.excludedApps).toEqual([]);
  });

  it("re-renders a screen only when its selected value changes", () => {
    let renders = 0;
    const { result } = renderHook(() => {
      renders++;
      return useAppState((s) => s.link);
    });
    expect(result.current).toBe("off");
    const before = renders;
    act(() => setState({ helpQuery: "unrelated" }));
    expect(renders).toBe(before);
    act(() => setState({ link: "busy" }));
    expect(result.current).toBe("busy");
  });
});
