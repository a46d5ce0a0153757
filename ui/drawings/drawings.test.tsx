import { act, fireEvent, render, screen } from "@testing-library/react";
import { setLang } from "../logic/i18n";
import { installTestEnv } from "../logic/testing";
import { C, setReducedMotion } from "../theme";
import {
  DestinationDoor,
  DestinationMark,
  DeviceSlots,
  KestrunArch,
  Mascot,
  waveFrames,
  Wordmark,
  type ArchState,
} from ".";
import { waveOpacity } from "./geometry";

beforeEach(() => {
  installTestEnv();
  setLang("en");
  setReducedMotion(false);
});
afterAll(() => setReducedMotion(null));

/** The element, or a failed test. */
function the<T>(v: T | null | undefined): T {
  if (v == null) throw new Error("not drawn");
  return v;
}

const part = (c: Element, name: string) =>
  c.querySelector(`[data-part="${name}"]`) as SVGElement | null;
const opacity = (el: Element | null) => (el as SVGElement | null)?.style.opacity;

describe("KestrunArch", () => {
  it("is 230 × 258 with an 81-wide mascot standing on its bottom edge", () => {
    const { container } = render(<KestrunArch state="off" />);
    const svg = the(container.querySelector("svg"));
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["230", "258"]);
    const mascot = the(svg.querySelector("svg[data-mood]"));
    expect(mascot.getAttribute("width")).toBe("81");
    expect(Number(mascot.getAttribute("y")) + Number(mascot.getAttribute("height"))).toBeCloseTo(
      258,
      9,
    );
  });

  it.each<[ArchState, string, string, string, boolean]>([
    // state, mood, light, rings' opacity, frame shown
    ["on", "happy", "1", "1", true],
    ["busy", "searching", "0", "1", false],
    ["error", "worried", "0", "1", false],
    ["off", "asleep", "0", "1", false],
    ["muted", "asleep", "0", "0.5", false],
  ])("%s: %s mascot, light %s, rings at %s", (state, mood, light, rings, framed) => {
    const { container } = render(<KestrunArch state={state} />);
    expect(container.querySelector("svg[data-mood]")).toHaveAttribute("data-mood", mood);
    expect(opacity(part(container, "light"))).toBe(light);
    expect(opacity(part(container, "glow"))).toBe(light);
    expect(part(container, "rings")).toHaveAttribute("opacity", rings);
    expect(opacity(part(container, "settle"))).toBe(framed ? "1" : "0");
    expect(opacity(part(container, "error"))).toBe(state === "error" ? "1" : "0");
    expect(part(container, "wave")?.children.length ?? 0).toBe(state === "busy" ? 4 : 0);
    expect(part(container, "breath") !== null).toBe(state === "on");
  });

  it("draws the mascot on light when lit and lets the caller impose a mood", () => {
    const { container } = render(<KestrunArch state="on" mood="awake" />);
    const mascot = the(container.querySelector("svg[data-mood]"));
    expect(mascot).toHaveAttribute("data-mood", "awake");
    expect(mascot.querySelector("path")).toHaveAttribute("stroke", C.deep);
  });

  it("with reduced motion stands the busy rings still and has no breath", () => {
    setReducedMotion(true);
    const { container, rerender } = render(<KestrunArch state="busy" />);
    const rings = [...the(part(container, "wave")).children].map(
      (r) => (r as SVGElement).style.opacity,
    );
    expect(rings).toEqual(["0.55", "0.45", "0.35", "0.25"]);
    rerender(<KestrunArch state="on" />);
    expect(part(container, "breath")).toBeNull();
    expect(opacity(part(container, "settle"))).toBe("1");
    expect(the(part(container, "light")).style.transition).toContain("0ms");
  });

  it("stops the wave at once when busy ends", () => {
    const { container, rerender } = render(<KestrunArch state="busy" />);
    expect(part(container, "wave")).not.toBeNull();
    rerender(<KestrunArch state="off" />);
    expect(part(container, "wave")).toBeNull();
  });

  it("with an action is a button that reads busy and checked", () => {
    const press = vi.fn();
    const { rerender } = render(
      <KestrunArch state="busy" onPress={press} label="Connect" hint="Opens the tunnel" />,
    );
    const button = screen.getByRole("button", { name: "Connect" });
    expect(button).toHaveAttribute("aria-busy", "true");
    expect(button).toHaveAccessibleDescription("Opens the tunnel");
    fireEvent.click(button);
    expect(press).toHaveBeenCalled();
    rerender(<KestrunArch state="on" onPress={press} label="Connect" />);
    expect(button).toHaveAttribute("aria-pressed", "true");
    expect(button).not.toHaveAttribute("aria-busy");
  });

  it("puts a floor line under the arch when asked", () => {
    const { container } = render(<KestrunArch state="off" floor={430} />);
    const floor = the(part(container, "floor"));
    expect(Number(floor.getAttribute("x2")) - Number(floor.getAttribute("x1"))).toBe(430);
    expect(floor).toHaveAttribute("stroke", C.borderDark);
  });

  it("samples the wave's turn from the same rule", () => {
    const frames = waveFrames(1);
    expect(frames).toHaveLength(21);
    expect(frames[5]).toEqual({ offset: 0.25, opacity: waveOpacity(0.25, 1) });
  });
});

describe("Mascot", () => {
  it.each([
    ["searching", 40, "3 3"],
    ["searching", 64, null],
    ["awake", 40, null],
  ] as const)("%s at %i has dash %s", (mood, width, dash) => {
    const { container } = render(<Mascot mood={mood} width={width} />);
    expect(the(container.querySelector("path")).getAttribute("stroke-dasharray")).toBe(dash);
  });

  it.each([
    ["awake", false, C.lantern, true],
    ["happy", false, C.lanternHover, false],
    ["asleep", false, C.lantern, false],
    ["searching", false, C.lantern, true],
    ["awake", true, C.deep, true],
  ] as const)("%s on light %s: body %s, blinking %s", (mood, onLight, body, blinks) => {
    const { container } = render(<Mascot mood={mood} onLight={onLight} />);
    expect(container.querySelector("path")).toHaveAttribute("stroke", body);
    expect(container.querySelector(".k-blink") !== null).toBe(blinks);
    expect(container.querySelector(".k-look") !== null).toBe(blinks);
  });

  it("keeps its eyes still with reduced motion and is hidden from screen readers", () => {
    setReducedMotion(true);
    const { container } = render(<Mascot mood="awake" />);
    expect(container.querySelector(".k-blink")).toBeNull();
    expect(container.querySelector("svg")).toHaveAttribute("aria-hidden", "true");
  });
});

describe("places", () => {
  it("draws only the dashed outline for a muted place that does not exist", () => {
    const { container } = render(<DestinationMark dest="soon" muted />);
    const paths = container.querySelectorAll("path");
    expect(paths).toHaveLength(1);
    expect(paths[0]).toHaveAttribute("stroke-dasharray", "3 3");
    expect(paths[0]).toHaveAttribute("stroke", C.borderDark2);
  });

  it.each([
    ["fr-1", C.destFrance],
    ["my-1", C.destMalaysia],
    ["id-1", C.destIndonesia],
  ])("%s in its colour with its glyph", (dest, color) => {
    const { container } = render(<DestinationMark dest={dest} width={32} />);
    expect(container.querySelector("svg")).toHaveAttribute("height", "36");
    expect(container.querySelectorAll("path")[0]).toHaveAttribute("stroke", color);
    expect(container.querySelectorAll("path")).toHaveLength(2);
  });

  it("a door is 1.22 times as high as wide and fills when selected", () => {
    const { container, rerender } = render(<DestinationDoor dest="fr-1" width={100} />);
    const door = container.querySelector(".k-door") as HTMLElement;
    expect(door).toHaveStyle({ width: "100px", height: "122px" });
    expect(opacity(part(container, "fill") as unknown as Element)).toBe("0");
    rerender(<DestinationDoor dest="fr-1" width={100} selected />);
    expect(opacity(container.querySelector('[data-part="fill"]'))).toBe("0.22");
  });
});

describe("DeviceSlots", () => {
  it("with 3 used and slot 1 freeing: 0 and 2 filled, 1 outlined in the soft error colour", () => {
    const { container } = render(<DeviceSlots used={3} freeing={1} />);
    const slots = [...container.querySelectorAll("svg")];
    expect(slots.map((s) => s.getAttribute("data-slot"))).toEqual(["filled", "freeing", "filled"]);
    expect(the(slots[1]).querySelectorAll("path")[1]).toHaveAttribute("stroke", C.errorSoft);
    expect(the(slots[0]).querySelectorAll("path")[1]).toHaveAttribute("stroke", C.onDark3);
    expect(container.firstElementChild).toHaveAttribute("aria-hidden", "true");
  });

  it("is size wide, 1.25 × size high, 0.35 × size apart", () => {
    const { container } = render(<DeviceSlots used={0} size={14} />);
    const slot = the(container.querySelector("svg"));
    expect([slot.getAttribute("width"), slot.getAttribute("height")]).toEqual(["14", "17.5"]);
    expect(parseFloat((container.firstElementChild as HTMLElement).style.gap)).toBeCloseTo(4.9, 9);
    expect(slot.querySelectorAll("path")[1]).toHaveAttribute("stroke", C.borderDark2);
  });
});

it("the wordmark is a heading read as the product's name", () => {
  act(() => setLang("zh"));
  render(<Wordmark size={26} mascot={28} />);
  const heading = screen.getByRole("heading", { name: "Kestrun" });
  expect(heading.querySelector("svg")).toHaveAttribute("width", "28");
  expect(screen.getByText("Kestrun")).toHaveStyle({ fontSize: "26px" });
});
