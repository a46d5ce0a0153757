// The arch shape and the numbers of every drawing, as pure functions.
import { C } from "../theme/tokens";

/** A box w wide whose top corners are rounded to half its width. */
export const archRadius = (w: number): number => w / 2;

export interface ArchGeometry {
  width: number;
  legs: number;
  /** r0 (outermost) to r3 (the door). */
  radii: readonly [number, number, number, number];
  height: number;
  opening: number;
}

export function kestrunGeometry(w: number): ArchGeometry {
  const r = (i: number): number => (w / 2) * 0.78 ** i;
  const radii = [r(0), r(1), r(2), r(3)] as const;
  return {
    width: w,
    legs: Math.round(0.62 * w),
    radii,
    height: Math.round(0.62 * w) + w / 2,
    opening: 2 * radii[3],
  };
}

/** Width of the mascot standing in the door. */
export const archMascotWidth = (g: ArchGeometry): number => Math.round(0.74 * g.opening);

/**
 * An arch of radius r standing on `bottom`, centred on `cx`, legs + r high: closed (a filled
 * shape) or open at the bottom (an outline along the legs and the top).
 */
export function archPath(
  cx: number,
  bottom: number,
  r: number,
  legs: number,
  closed: boolean,
): string {
  const n = (v: number): string => String(Number(v.toFixed(4)));
  const top = bottom - legs;
  const d = `M${n(cx - r)} ${n(bottom)} V${n(top)} A${n(r)} ${n(r)} 0 0 1 ${n(cx + r)} ${n(top)} V${n(bottom)}`;
  return closed ? `${d} Z` : d;
}

/** The door frame: 7 larger than the door all round, same legs. */
export const frameRadius = (g: ArchGeometry): number => g.radii[3] + 7;

/** Opacity of busy ring i (0 outermost) at wave value 0…1. */
export function waveOpacity(wave: number, i: number): number {
  const p = (((wave - 0.22 * i + 1) % 1) + 1) % 1;
  return p < 0.4 ? 0.9 * Math.sin((p / 0.4) * Math.PI) : 0;
}

/** The busy rings as they stand with reduced motion. */
export const stillWaveOpacity = (i: number): number => Number((0.55 - 0.1 * i).toFixed(2));

export type ArchState = "on" | "busy" | "error" | "off" | "muted";
export type Mood = "awake" | "asleep" | "happy" | "worried" | "searching";

export const ARCH_MOOD: Readonly<Record<ArchState, Mood>> = {
  on: "happy",
  busy: "searching",
  error: "worried",
  off: "asleep",
  muted: "asleep",
};

export function destColor(dest: string): string {
  const code = dest.split("-")[0];
  if (code === "fr") return C.destFrance;
  if (code === "id") return C.destIndonesia;
  if (code === "my") return C.destMalaysia;
  return C.onDark3;
}

// ---- the 32 × 36 box of the small arch, the marks and the mascot ----

export const SMALL_ARCH = "M5 33 V15 a11 11 0 0 1 22 0 V33";

export type GlyphCode = "fr" | "id" | "my";
export interface Glyph {
  d: string;
  stroke?: number;
  fill?: boolean;
}
export const GLYPHS: Readonly<Record<GlyphCode, Glyph>> = {
  fr: { d: "M11.5 20 V29 M16 20 V29 M20.5 20 V29", stroke: 2.2 },
  id: { d: "M9 22 q3.5 -3 7 0 t7 0 M9 27 q3.5 -3 7 0 t7 0", stroke: 1.8 },
  my: { d: "M19 15 a6 6 0 1 0 0 10 a4.6 4.6 0 1 1 0 -10 z", fill: true },
};

export function glyphOf(dest: string): Glyph | null {
  const code = dest.split("-")[0];
  return code === "fr" || code === "id" || code === "my" ? GLYPHS[code] : null;
}

/** Height of a box w wide in the 32 : 36 ratio. */
export const boxHeight = (w: number): number => (36 * w) / 32;

export const doorHeight = (w: number): number => Math.round(1.22 * w);

/** Which slot is filled, being freed or empty. */
export type SlotKind = "filled" | "freeing" | "empty";
export function slotKinds(used: number, freeing = -1): SlotKind[] {
  return [0, 1, 2].map((i) => (i === freeing ? "freeing" : i < used ? "filled" : "empty"));
}

/** The mascot's body is dashed only while searching and narrower than 64. */
export const mascotDashed = (mood: Mood, width: number): boolean =>
  mood === "searching" && width < 64;

/** One blink every 5000 ms: closing 150, opening 300, open 4550. */
export const BLINK = { close: 150, open: 300, rest: 4550, squash: 0.08 } as const;
export function blinkFrames(): Keyframe[] {
  const total = BLINK.close + BLINK.open + BLINK.rest;
  return [
    { transform: "scaleY(1)", offset: 0 },
    { transform: `scaleY(${BLINK.squash})`, offset: BLINK.close / total },
    { transform: "scaleY(1)", offset: (BLINK.close + BLINK.open) / total },
    { transform: "scaleY(1)", offset: 1 },
  ];
}
