import { act, fireEvent, render, screen } from "@testing-library/react";
import { setLang } from "../../logic/i18n";
import { setState, type AppState } from "../../logic/store";
import { installTestEnv } from "../../logic/testing";
import { PlacesScreen } from ".";

const ops = vi.hoisted(() => ({
  choose: vi.fn(async () => {}),
  probe: vi.fn(async () => {}),
}));
vi.mock("../../logic", async (original) => ({
  ...(await original<typeof import("../../logic")>()),
  ...ops,
}));

let rowWidth = 390;
beforeEach(() => {
  installTestEnv();
  setLang("en");
  ops.choose.mockClear();
  ops.probe.mockClear();
  rowWidth = 390;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ width: rowWidth, height: 300 }) as DOMRect,
  );
});

function show(state: Partial<AppState>) {
  act(() => setState(state));
  return render(<PlacesScreen />);
}

const radio = (name: RegExp) => screen.getByRole("radio", { name });
const door = (id: string) =>
  document.querySelector(`[data-place="${id}"] .k-door`) as HTMLElement | null;

describe("Places", () => {
  it("probes when shown, and lists what comes next", () => {
    show({});
    expect(ops.probe).toHaveBeenCalledTimes(1);
    for (const name of ["Japan", "South Korea", "Hong Kong", "Vietnam"])
      expect(screen.getByRole("group", { name })).toBeInTheDocument();
    expect(screen.getAllByText("Soon")).toHaveLength(4);
  });

  it.each<[string, Partial<AppState>, RegExp, string | null, string | null]>([
    [
      "auto follows the fastest",
      { fastest: true, exitId: "fr-1", latency: { "fr-1": 200, "my-1": 80 } as never },
      /^Malaysia/,
      "Malaysia",
      null,
    ],
    [
      "auto without measurements stays on the place",
      { fastest: true, exitId: "id-1", latency: {} as never },
      /^Indonesia/,
      "Indonesia",
      null,
    ],
    [
      "a chosen place; the fastest still marked",
      { fastest: false, exitId: "fr-1", latency: { "fr-1": 200, "my-1": 80 } as never },
      /^France/,
      null,
      "Malaysia",
    ],
  ])("%s", (_, state, selected, autoOn, fastestOn) => {
    show(state);
    expect(radio(selected)).toBeChecked();
    const col = (name: string | null) =>
      name ? screen.getByRole("radio", { name: new RegExp(`^${name}`) }) : null;
    const autoTag = screen.queryAllByText("Auto");
    if (autoOn) expect(col(autoOn)).toContainElement(autoTag[0] ?? null);
    else expect(autoTag).toHaveLength(0);
    const fastTag = screen.queryAllByText("Fastest");
    if (fastestOn) expect(col(fastestOn)).toContainElement(fastTag[0] ?? null);
    else expect(fastTag).toHaveLength(0);
  });

  it("labels read the measurement, or the maintenance", () => {
    show({ latency: { "fr-1": 42 } as never, probed: true, maintenance: ["id-1"] });
    expect(radio(/^France, 42\u00a0ms$/)).toBeInTheDocument();
    expect(radio(/^Malaysia, no answer$/)).toBeInTheDocument();
    expect(radio(/^Indonesia, Jakarta is under maintenance$/)).toBeInTheDocument();
  });

  it.each<[number, number]>([
    [390, Math.min((390 - 24) / 3 - 14, 132)],
    [600, 132],
  ])("a row %i wide draws doors %d wide", (w, d) => {
    rowWidth = w;
    show({});
    expect(door("fr-1")?.style.width).toBe(`${d}px`);
  });

  it("a door chooses its place; Auto on picks the fastest; Auto off keeps the shown place", () => {
    show({ fastest: true, exitId: "fr-1", latency: { "my-1": 50 } as never });
    fireEvent.click(radio(/^Indonesia/));
    expect(ops.choose).toHaveBeenLastCalledWith({ id: "id-1" });
    fireEvent.click(screen.getByRole("switch"));
    expect(ops.choose).toHaveBeenLastCalledWith({ id: "my-1" });
    act(() => setState({ fastest: false }));
    fireEvent.click(screen.getByRole("switch"));
    expect(ops.choose).toHaveBeenLastCalledWith({ fastestPick: true });
  });
});
