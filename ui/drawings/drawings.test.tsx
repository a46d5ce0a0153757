import { act, fireEvent, render, screen } from "@testing-library/react";
import { setLang } from "../i18n";
import { C, setReducedMotion } from "../theme";
import {
  DestinationDoor,
  DestinationMark,
  DeviceSlots,
  KestrunArch,
  Mascot,
  waveTiming,
  WAVE_MS,
  Wordmark,
  type ArchState,
} from ".";
import { waveOpacity } from "./geometry";
import { breathSteps } from "./KestrunArch";
import { blinkSteps, lookSteps } from "./Mascot";

beforeEach(() => {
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

  it("breathes in steps of two pixels at the top, at most 12 a second, fading as it grows", () => {
    const steps = breathSteps(258);
    // 0.09 x 258 = 23.2 px of growth: 12 levels, some dropped where the curve is steep.
    expect(steps[0]).toEqual({ at: 0, value: 0 });
    expect(steps[steps.length - 1]?.value).toBe(1);
    expect(steps.length).toBeGreaterThan(6);
    expect(steps.length).toBeLessThanOrEqual(13);
    for (const [i, s] of steps.entries()) {
      if (i === 0) continue;
      const prev = the(steps[i - 1]);
      expect(s.at - prev.at).toBeGreaterThanOrEqual(i === 1 ? 0 : 80);
      expect(s.value).toBeGreaterThan(prev.value);
    }
    expect(the(steps[steps.length - 1]).at).toBeLessThan(2400);
  });

  it("lit, its breath runs from timers and stops when the state changes", () => {
    vi.useFakeTimers();
    try {
      const { container, rerender } = render(<KestrunArch state="on" />);
      const breath = the(part(container, "breath")) as SVGElement;
      expect(breath.style.opacity).toBe("0.55");
      act(() => void vi.advanceTimersByTime(600));
      // A quarter of the way through, the cubic ease-out has run 1 - 0.75^3 = 0.58 of the breath.
      const b = 1 - Number(breath.style.opacity) / 0.55;
      expect(Math.abs(b - 0.578)).toBeLessThan(2 / 23);
      expect(breath.style.transform).toBe(`scale(${1 + 0.09 * b})`);
      rerender(<KestrunArch state="off" />);
      expect(part(container, "breath")).toBeNull();
      act(() => void vi.advanceTimersByTime(200)); // the mascots' cross-fade
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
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

  it("plays each ring's wave as the phase rule gives it, 0.22 of a turn behind the one outside", () => {
    // What a looping animation with these keyframes and start offset shows at time t.
    const shown = (i: number, t: number): number => {
      const { frames, delay } = waveTiming(i);
      const at = ((((t - delay) / WAVE_MS) % 1) + 1) % 1;
      const k = frames.findIndex((f) => (f.offset as number) >= at);
      const [a, b] = [the(frames[Math.max(0, k - 1)]), the(frames[k])];
      const [oa, ob] = [a.offset as number, b.offset as number];
      const [va, vb] = [a.opacity as number, b.opacity as number];
      return ob === oa ? vb : va + ((vb - va) * (at - oa)) / (ob - oa);
    };
    for (const wave of [0, 0.05, 0.1, 0.2, 0.33, 0.4, 0.5, 0.61, 0.75, 0.88, 0.97]) {
      const lit = [0, 1, 2, 3].map((i) => {
        const o = shown(i, wave * WAVE_MS);
        expect(o).toBeCloseTo(waveOpacity(wave, i), 2);
        return o > 0.01;
      });
      // The lit window is 0.4 of a turn: rings two apart (0.44) are never lit together.
      expect([lit[0] && lit[2], lit[1] && lit[3]]).toEqual([false, false]);
    }
  });
});

describe("Mascot", () => {
  it.each([
    // width, distinct pupil places (at least a pixel apart over 2 box units: 1.375 px at 22)
    [22, 2],
    [64, 5],
  ])(
    "at %i px steps its pupils through %i places and blinks at most 60 times a second",
    (w, places) => {
      const look = lookSteps(w);
      const values = new Set(look.map((s) => s.value));
      expect(values.size).toBe(places);
      expect(look[0]).toEqual({ at: 0, value: -1 });
      expect(look.find((s) => s.value === 1)?.at).toBeLessThan(2000);
      // Ease-in-out: the pupils linger at the ends; the middle steps come closest together.
      const gaps = look.slice(1, places).map((s, i) => s.at - the(look[i]).at);
      expect(Math.min(...gaps)).toBeCloseTo(the(gaps[Math.floor(gaps.length / 2)]), 6);
      const blink = blinkSteps(w);
      expect(Math.min(...blink.map((s) => s.value))).toBeCloseTo(0.08);
      for (const [i, s] of blink.slice(2).entries())
        expect(s.at - the(blink[i + 1]).at).toBeGreaterThanOrEqual(1000 / 60 - 1e-9);
      expect(blink[blink.length - 1]).toMatchObject({ value: 1 });
      expect(the(blink[blink.length - 1]).at).toBeLessThan(450);
    },
  );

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
    expect(container.querySelector("[data-moving]") !== null).toBe(blinks);
  });

  it("steps its eyes from timers: looking from one side, blinking, and still when hidden", () => {
    vi.useFakeTimers();
    try {
      const { container } = render(<Mascot mood="awake" width={64} />);
      const eyes = the(part(container, "eyes"));
      const pupils = the(part(container, "pupils"));
      expect(pupils.style.transform).toBe("translate(-1px, 0px)");
      expect(eyes.style.transform).toBe("");
      act(() => void vi.advanceTimersByTime(75));
      expect(eyes.style.transform).toMatch(/scale\(1, 0\.\d+\)/);
      act(() => void vi.advanceTimersByTime(1925));
      expect(pupils.style.transform).toBe("translate(1px, 0px)");
      act(() => void vi.advanceTimersByTime(500));
      expect(eyes.style.transform).toBe("");
      // Never through the SVG attribute, which WebKit answers with half a second of display link.
      expect(eyes.getAttribute("transform")).toBeNull();
      expect(pupils.getAttribute("transform")).toBeNull();
      Object.defineProperty(document, "hidden", { configurable: true, value: true });
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
      const frozen = pupils.style.transform;
      act(() => void vi.advanceTimersByTime(1000));
      expect(pupils.style.transform).toBe(frozen);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      Object.defineProperty(document, "hidden", { configurable: true, value: false });
      vi.useRealTimers();
    }
  });

  it("keeps its eyes still with reduced motion and is hidden from screen readers", () => {
    vi.useFakeTimers();
    setReducedMotion(true);
    const { container } = render(<Mascot mood="awake" />);
    act(() => void vi.advanceTimersByTime(3000));
    expect(container.querySelector("[data-moving]")).toBeNull();
    expect(part(container, "pupils")?.style.transform).toBe("");
    expect(vi.getTimerCount()).toBe(0);
    vi.useRealTimers();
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
