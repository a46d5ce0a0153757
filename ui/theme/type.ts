// Type styles and the per-script rules that pick faces, line heights and tracking.
import type { CSSProperties } from "react";
import type { LangScript } from "../i18n";
import { SERIF_STACK, TEXT_STACK, type FontFamilyName } from "./fonts";

export type Family = "display" | "text";
export interface TypeRow {
  family: Family;
  weight: number;
  size: number;
  lineHeight: number;
  tracking: number;
}

const row = (family: Family, weight: number, size: number, lineHeight: number, tracking: number) =>
  ({ family, weight, size, lineHeight, tracking }) as const satisfies TypeRow;

export const TYPE = {
  displayXL: row("display", 400, 48, 1.02, -0.035),
  displayL: row("display", 400, 40, 1.04, -0.03),
  displayM: row("display", 400, 32, 1.08, -0.025),
  displayS: row("display", 500, 26, 1.14, -0.015),
  title: row("display", 500, 20, 1.25, -0.01),
  lead: row("text", 400, 18, 1.45, 0),
  body: row("text", 400, 16, 1.5, 0),
  bodyStrong: row("text", 600, 16, 1.35, 0),
  small: row("text", 500, 14, 1.45, 0),
  caption: row("text", 400, 13, 1.4, 0),
  label: row("text", 600, 12, 1.25, 0.14),
  button: row("text", 600, 16, 1.25, 0),
  key: row("text", 700, 18, 1.2, 0.08),
  figure: row("display", 400, 22, 1.1, -0.01),
} as const;
export type TypeName = keyof typeof TYPE;

const stack = (list: readonly string[]): string =>
  list.map((f) => (/^[a-z-]+$/.test(f) ? f : `"${f}"`)).join(", ");

export interface Face {
  fontFamily: string;
  /** Absent where the weight lies in the face itself. */
  fontWeight?: number;
}

const bucket = (weight: number): 400 | 500 | 600 =>
  weight >= 600 ? 600 : weight >= 500 ? 500 : 400;

export function font(family: Family, weight: number, script: LangScript = "latin"): Face {
  if (script === "latin") {
    const name: FontFamilyName =
      family === "display" ? `Fraunces-${bucket(weight)}` : (`Hanken-${weight}` as FontFamilyName);
    return {
      fontFamily: `"${name}", ${stack(family === "display" ? SERIF_STACK : TEXT_STACK)}`,
    };
  }
  if (script === "cyrillic") {
    return family === "display"
      ? { fontFamily: stack(SERIF_STACK), fontWeight: bucket(weight) }
      : { fontFamily: stack(TEXT_STACK), fontWeight: weight };
  }
  return {
    fontFamily: stack(TEXT_STACK),
    fontWeight: family === "display" ? (weight >= 500 ? 600 : 500) : weight,
  };
}

function cjkLineHeight(name: TypeName, s: TypeRow): number {
  const floor = s.family === "display" ? 1.3 : name === "label" || name === "button" ? 1.35 : 1.5;
  return Math.max(s.lineHeight, floor);
}

export interface TypeStyle extends Face {
  fontSize: number;
  lineHeight: string;
  letterSpacing: string;
  textTransform?: "uppercase";
  fontVariantNumeric?: string;
}

export function typeStyle(name: TypeName, script: LangScript = "latin", size?: number): TypeStyle {
  const s: TypeRow = TYPE[name];
  const f = size ?? s.size;
  const factor = script === "cjk" ? cjkLineHeight(name, s) : s.lineHeight;
  const spacing = script === "cjk" ? (name === "label" ? 0.04 * f : 0) : s.tracking * f;
  const out: TypeStyle = {
    ...font(s.family, s.weight, script),
    fontSize: f,
    lineHeight: `${Math.round(f * factor)}px`,
    letterSpacing: `${Number(spacing.toFixed(3))}px`,
  };
  if (name === "label") out.textTransform = "uppercase";
  if (name === "key" || name === "figure") out.fontVariantNumeric = "tabular-nums lining-nums";
  return out;
}

/** The same style as React inline style. */
export const typeCss = (name: TypeName, script?: LangScript, size?: number): CSSProperties =>
  typeStyle(name, script, size);
