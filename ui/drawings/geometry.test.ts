import { C } from "../theme/tokens";
import {
  archMascotWidth,
  archPath,
  blinkFrames,
  destColor,
  doorHeight,
  glyphOf,
  kestrunGeometry,
  mascotDashed,
  slotKinds,
  stillWaveOpacity,
  waveOpacity,
} from "./geometry";

describe("kestrunGeometry", () => {
  it("gives the worked example at 230", () => {
    const g = kestrunGeometry(230);
    expect(g.legs).toBe(143);
    expect(g.height).toBe(258);
    expect(g.radii[0]).toBe(115);
    expect(g.radii[1]).toBeCloseTo(89.7, 9);
    expect(g.radii[2]).toBeCloseTo(69.966, 9);
    expect(g.radii[3]).toBeCloseTo(54.57348, 9);
    expect(g.opening).toBeCloseTo(109.14696, 9);
    expect(archMascotWidth(g)).toBe(81);
  });

  it.each([
    [100, 62, 112],
    [133.4, 83, 149.7],
    [249.4, 155, 279.7],
  ])("at %f: legs %i, height %f", (w, legs, height) => {
    const g = kestrunGeometry(w);
    expect(g.legs).toBe(legs);
    expect(g.height).toBeCloseTo(height, 9);
    expect(g.opening / w).toBeCloseTo(0.4746, 4);
  });
});

describe("archPath", () => {
  it("stands on the bottom edge, legs + r high, open at the bottom for outlines", () => {
    expect(archPath(115, 258, 115, 143, true)).toBe("M0 258 V115 A115 115 0 0 1 230 115 V258 Z");
    expect(archPath(50, 100, 10, 30, false)).toBe("M40 100 V70 A10 10 0 0 1 60 70 V100");
  });
});

describe("waveOpacity", () => {
  it.each([
    [0, 0, 0],
    [0.2, 0, 0.9],
    [0.1, 0, 0.9 * Math.sin(Math.PI / 4)],
    [0.4, 0, 0],
    [0.7, 0, 0],
    [0.42, 1, 0.9],
    [0.1, 3, 0], // p = 0.44
    [0.1, 4, 0.9 * Math.sin((0.22 / 0.4) * Math.PI)], // p = 0.22 after wrapping
  ])("wave %f ring %i", (wave, i, expected) => {
    expect(waveOpacity(wave, i)).toBeCloseTo(expected, 9);
  });

  it("stands still at 0.55, 0.45, 0.35, 0.25 with reduced motion", () => {
    expect([0, 1, 2, 3].map(stillWaveOpacity)).toEqual([0.55, 0.45, 0.35, 0.25]);
  });
});

describe("places", () => {
  it.each([
    ["fr-1", C.destFrance, true],
    ["id-1", C.destIndonesia, true],
    ["my-1", C.destMalaysia, true],
    ["soon", C.onDark3, false],
    ["", C.onDark3, false],
  ])("%s", (dest, color, hasGlyph) => {
    expect(destColor(dest)).toBe(color);
    expect(glyphOf(dest) !== null).toBe(hasGlyph);
  });

  it("makes doors 1.22 times as high as wide", () => {
    expect(doorHeight(100)).toBe(122);
    expect(doorHeight(74)).toBe(90);
  });
});

describe("slotKinds", () => {
  it.each([
    [3, 1, ["filled", "freeing", "filled"]],
    [0, -1, ["empty", "empty", "empty"]],
    [2, -1, ["filled", "filled", "empty"]],
    [5, 2, ["filled", "filled", "freeing"]],
  ] as const)("used %i freeing %i", (used, freeing, kinds) => {
    expect(slotKinds(used, freeing)).toEqual(kinds);
  });
});

it.each([
  ["searching", 63, true],
  ["searching", 64, false],
  ["awake", 30, false],
] as const)("mascot %s at %i dashed: %s", (mood, width, dashed) => {
  expect(mascotDashed(mood, width)).toBe(dashed);
});

it("blinks shut after 150 ms and open after 450 of every 5000", () => {
  expect(blinkFrames().map((f) => f.offset)).toEqual([0, 0.03, 0.09, 1]);
});
