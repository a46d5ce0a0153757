// The connect arch: nested rings, a lit door, its frame and the mascot standing in it.
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { Press } from "../theme/controls";
import {
  EASE_OUT_CUBIC,
  loopSteps,
  useReducedMotion,
  useStepLoop,
  useTween,
  type Step,
} from "../theme/motion";
import { C, DUR, EASE } from "../theme/tokens";
import {
  ARCH_MOOD,
  archMascotWidth,
  archPath,
  frameRadius,
  kestrunGeometry,
  stillWaveOpacity,
  waveOpacity,
  type ArchState,
  type Mood,
} from "./geometry";
import { Mascot } from "./Mascot";

export const WAVE_MS = 1500;

/** The part of a turn in which a ring shows (its phase runs 0…1 with the wave). */
const WAVE_LIT = 0.4;

/**
 * One ring's wave as a looping animation: the keyframes of one turn by phase (finely sampled while
 * the ring shows, dark after), and the start offset that puts ring i 0.22 of a turn behind ring 0.
 */
export function waveTiming(i: number): { frames: Keyframe[]; delay: number } {
  const frames: Keyframe[] = [];
  for (let k = 0; k <= 16; k++) {
    const offset = (k / 16) * WAVE_LIT;
    frames.push({ offset, opacity: waveOpacity(offset, 0) });
  }
  frames.push({ offset: 1, opacity: 0 });
  return { frames, delay: -(((1 - 0.22 * i) % 1) * WAVE_MS) };
}

const BREATH_GROWTH = 0.09;
/** The top moves this far between frames: a faint outline fading as it grows needs few. */
const BREATH_QUANTUM_PX = 2;

/**
 * One breath (0 to 1 over DUR.breathe) of an outline `height` high, in steps that move its
 * top by two pixels, at most 12 a second.
 */
export function breathSteps(height: number): Step[] {
  return loopSteps(
    0,
    [{ to: 1, duration: DUR.breathe, easing: EASE_OUT_CUBIC }],
    BREATH_QUANTUM_PX / (BREATH_GROWTH * height),
    80,
  );
}
const setBreath = (el: SVGSVGElement, b: number): void => {
  el.style.transform = `scale(${1 + BREATH_GROWTH * b})`;
  el.style.opacity = String(0.55 * (1 - b));
};

export interface KestrunArchProps {
  width?: number;
  state: ArchState;
  onPress?: () => void;
  label?: string;
  hint?: string;
  floor?: number;
  mood?: Mood;
}

interface Shown {
  key: number;
  mood: Mood;
  onLight: boolean;
}

/** The mascot shown now and, briefly, the one it replaces. */
function useMascotFade(mood: Mood, onLight: boolean, reduced: boolean): [Shown, Shown | null] {
  const [shown, setShown] = useState<[Shown, Shown | null]>([{ key: 0, mood, onLight }, null]);
  const [current] = shown;
  if (current.mood !== mood || current.onLight !== onLight) {
    const next = { key: current.key + 1, mood, onLight };
    setShown([next, reduced ? null : current]);
  }
  const leaving = shown[1];
  useEffect(() => {
    if (!leaving) return;
    const id = setTimeout(() => setShown(([c]) => [c, null]), DUR.pageOut);
    return () => clearTimeout(id);
  }, [leaving]);
  return shown;
}

export function KestrunArch({
  width = 230,
  state,
  onPress,
  label,
  hint,
  floor = 0,
  mood,
}: KestrunArchProps) {
  const reduced = useReducedMotion();
  const ids = useId().replace(/:/g, "");
  const g = kestrunGeometry(width);
  const cx = width / 2;
  const H = g.height;
  const [r0, r1, r2, r3] = g.radii;
  const on = state === "on";
  const busy = state === "busy";
  const light = on ? 1 : 0;
  const fade = (ms: number): string => `opacity ${reduced ? 0 : ms}ms ${EASE.out}`;
  const lightMotion = fade(on ? DUR.enter : DUR.ui);

  // Settle restarts from nothing each time the arch lights, and falls away when it goes out.
  const settle = useRef<SVGGElement>(null);
  const settleTo = { opacity: on ? 1 : 0, transform: on ? "scale(1)" : "scale(0.92)" };
  useTween(
    settle,
    on ? "on" : "off",
    [{ to: settleTo, duration: reduced ? 0 : on ? DUR.enter : DUR.micro, easing: EASE.out }],
    on
      ? reduced
        ? { opacity: 1, transform: "scale(1)" }
        : { opacity: 0, transform: "scale(0.92)" }
      : undefined,
  );

  // The busy wave: one looping animation per ring, stopped the moment the state changes.
  const waves = useRef<(SVGPathElement | null)[]>([]);
  useEffect(() => {
    if (!busy || reduced) return;
    const running = waves.current.map((el, i) => {
      if (!el || typeof el.animate !== "function") return null;
      const { frames, delay } = waveTiming(i);
      return el.animate(frames, { duration: WAVE_MS, iterations: Infinity, delay });
    });
    return () => running.forEach((a) => a?.cancel());
  }, [busy, reduced]);

  const breath = useRef<SVGSVGElement>(null);
  // The outline grows from the drawing's bottom edge: its top moves 0.09 of the frame's height.
  const frameHeight = g.legs + frameRadius(g);
  const breathAt = useMemo(() => breathSteps(frameHeight), [frameHeight]);
  useStepLoop(breath, on && !reduced, breathAt, DUR.breathe, setBreath, 0);

  const [shown, leaving] = useMascotFade(mood ?? ARCH_MOOD[state], on, reduced);
  const mw = archMascotWidth(g);
  const mascotAt = { x: cx - mw / 2, y: H - (36 * mw) / 32 };
  const F = frameRadius(g);
  const framePath = archPath(cx, H, F, g.legs, false);
  const origin = `${cx}px ${H}px`;

  // The drawing and the breath's layer over it share one canvas.
  const canvas = {
    width,
    height: H,
    viewBox: `0 0 ${width} ${H}`,
    overflow: "visible",
    "aria-hidden": true,
    focusable: "false",
  } as const;
  const drawing = (
    <svg {...canvas} data-state={state} style={{ display: "block", overflow: "visible" }}>
      <defs>
        <radialGradient id={`${ids}glow`}>
          <stop offset="0" stopColor={C.lantern} stopOpacity={0.45} />
          <stop offset="1" stopColor={C.lantern} stopOpacity={0} />
        </radialGradient>
        <radialGradient
          id={`${ids}door`}
          gradientUnits="userSpaceOnUse"
          cx={cx}
          cy={H}
          r={g.legs + r3}
        >
          <stop offset="0" stopColor={C.paper} />
          <stop offset="0.28" stopColor={C.lanternHover} />
          <stop offset="0.7" stopColor={C.lantern} />
          <stop offset="1" stopColor={C.lantern} stopOpacity={0.55} />
        </radialGradient>
      </defs>
      <ellipse
        data-part="glow"
        cx={cx}
        cy={H}
        rx={0.75 * width}
        ry={26}
        fill={`url(#${ids}glow)`}
        style={{ opacity: light, transition: lightMotion }}
      />
      <g data-part="rings" opacity={state === "muted" ? 0.5 : 1}>
        <path d={archPath(cx, H, r0, g.legs, true)} fill={C.cardDark} />
        <path d={archPath(cx, H, r1, g.legs, true)} fill={C.navActive} />
        <path d={archPath(cx, H, r2, g.legs, true)} fill={C.radialDeep} />
      </g>
      <g data-part="tint" style={{ opacity: 0.9 * light, transition: lightMotion }}>
        <path d={archPath(cx, H, r0, g.legs, true)} fill={C.lantern} fillOpacity={0.02} />
        <path d={archPath(cx, H, r1, g.legs, true)} fill={C.lantern} fillOpacity={0.04} />
        <path d={archPath(cx, H, r2, g.legs, true)} fill={C.lantern} fillOpacity={0.06} />
      </g>
      {busy && (
        <g data-part="wave">
          {[r0, r1, r2, r3].map((r, i) => (
            <path
              key={i}
              ref={(el) => {
                waves.current[i] = el;
              }}
              d={archPath(cx, H, r, g.legs, false)}
              fill="none"
              stroke={C.lantern}
              strokeWidth={2}
              style={{ opacity: reduced ? stillWaveOpacity(i) : waveOpacity(0, i) }}
            />
          ))}
        </g>
      )}
      <path data-part="door" d={archPath(cx, H, r3, g.legs, true)} fill={C.deep} />
      <path
        data-part="light"
        d={archPath(cx, H, r3, g.legs, true)}
        fill={`url(#${ids}door)`}
        style={{ opacity: light, transition: lightMotion }}
      />
      <g
        ref={settle}
        data-part="settle"
        style={{ ...settleTo, transformBox: "view-box", transformOrigin: origin }}
      >
        <path d={framePath} fill="none" stroke={C.lantern} strokeWidth={2.5} />
      </g>
      <path
        data-part="error"
        d={framePath}
        fill="none"
        stroke={C.errorSoft}
        strokeWidth={2.5}
        style={{ opacity: state === "error" ? 1 : 0, transition: fade(DUR.ui) }}
      />
      {leaving && (
        <Mascot
          key={leaving.key}
          className="k-fade-out"
          width={mw}
          mood={leaving.mood}
          onLight={leaving.onLight}
          {...mascotAt}
        />
      )}
      <Mascot
        key={shown.key}
        className={shown.key > 0 && !reduced ? "k-fade-in" : undefined}
        width={mw}
        mood={shown.mood}
        onLight={shown.onLight}
        {...mascotAt}
      />
      {floor > 0 && (
        <line
          data-part="floor"
          x1={cx - floor / 2}
          x2={cx + floor / 2}
          y1={H + 1.5}
          y2={H + 1.5}
          stroke={C.borderDark}
          strokeWidth={1}
        />
      )}
    </svg>
  );
  // The breath sits on its own compositing layer over the drawing: each of its steps then moves a
  // layer instead of repainting the rings and the lit door under it.
  const arch = (
    <span className="k-arch" style={{ width, height: H }}>
      {drawing}
      <span
        data-part="breath-settle"
        className="k-arch-over"
        style={{ opacity: on ? 1 : 0, transition: fade(on ? DUR.enter : DUR.micro) }}
      >
        {on && !reduced && (
          <svg
            ref={breath}
            data-part="breath"
            className="k-breath"
            {...canvas}
            style={{ transformOrigin: origin }}
          >
            <path d={framePath} fill="none" stroke={C.lantern} strokeWidth={2} />
          </svg>
        )}
      </span>
    </span>
  );
  if (!onPress) return arch;
  return (
    <Press
      onPress={onPress}
      label={label}
      busy={busy}
      pressed={on}
      className="k-arch-press"
      describedBy={hint ? `${ids}hint` : undefined}
    >
      {arch}
      {hint && (
        <span id={`${ids}hint`} hidden>
          {hint}
        </span>
      )}
    </Press>
  );
}
