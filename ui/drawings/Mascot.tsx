// The mascot: the small arch with a face, in five moods.
import { useMemo, useRef } from "react";
import { EASE_IN_OUT, loopSteps, useReducedMotion, useStepLoop, type Step } from "../theme/motion";
import { C } from "../theme/tokens";
import { mascotDashed, SMALL_ARCH, type Mood } from "./geometry";

export interface MascotProps {
  width?: number;
  mood?: Mood;
  onLight?: boolean;
  /** Position when drawn inside another drawing. */
  x?: number;
  y?: number;
  className?: string;
}

// The sleeping "z" letters are drawn as strokes, so they need no font and carry no text.
const Z_STROKE = {
  stroke: C.onDark3,
  fill: "none",
  strokeLinecap: "round",
  strokeLinejoin: "round",
} as const;
const zPath = (x: number, baseline: number, size: number): string => {
  const w = 0.5 * size;
  return `M${x} ${baseline - w} h${w} l${-w} ${w} h${w}`;
};

/** The smallest move of the eyes worth a repaint: a whole pixel. */
const QUANTUM_PX = 1;
export const BLINK_CYCLE = 150 + 300 + 4550;
export const LOOK_CYCLE = 4000;

/**
 * The blink's vertical scale of the eyes over one cycle, in steps that change pixels: the eyes
 * squash about their middle, so a step moves each edge by half the change in height.
 */
export function blinkSteps(width: number): Step[] {
  const eyePx = (8 * width) / 32 / 2;
  return loopSteps(
    1,
    [
      { to: 0.08, duration: 150 },
      { to: 1, duration: 300 },
      { to: 1, duration: 4550 },
    ],
    QUANTUM_PX / eyePx,
    1000 / 60,
  );
}

/** The pupils' horizontal offset in box units over one look-around, in steps that change pixels. */
export function lookSteps(width: number): Step[] {
  return loopSteps(
    -1,
    [
      { to: 1, duration: 2000, easing: EASE_IN_OUT },
      { to: -1, duration: 2000, easing: EASE_IN_OUT },
    ],
    QUANTUM_PX / (width / 32),
  );
}

// The steps move the eyes with CSS transforms (px are the drawing's own units here): WebKit answers
// a change to an SVG transform attribute by driving its display link for half a second, which
// costs more than the step itself.
const setBlink = (el: SVGGElement, s: number): void => {
  el.style.transform =
    s === 1 ? "" : `translate(0px, 21.5px) scale(1, ${s}) translate(0px, -21.5px)`;
};
const setLook = (el: SVGGElement, x: number): void => {
  el.style.transform = x === 0 ? "" : `translate(${x}px, 0px)`;
};

function Eyes({
  mood,
  face,
  moving,
  width,
}: {
  mood: Mood;
  face: string;
  moving: boolean;
  width: number;
}) {
  const blink = useRef<SVGGElement>(null);
  const look = useRef<SVGGElement>(null);
  const blinkAt = useMemo(() => blinkSteps(width), [width]);
  const lookAt = useMemo(() => lookSteps(width), [width]);
  const open = mood === "awake" || mood === "searching";
  useStepLoop(blink, moving && open, blinkAt, BLINK_CYCLE, setBlink, 1);
  useStepLoop(look, moving && open, lookAt, LOOK_CYCLE, setLook, 0);
  if (mood === "asleep")
    return (
      <>
        <path
          d="M8.9 21.5 Q12.2 24.6 15.5 21.5 M16.5 21.5 Q19.8 24.6 23.1 21.5"
          stroke={face}
          strokeWidth={1.7}
          strokeLinecap="round"
          fill="none"
        />
        <path d={zPath(24, 9, 5)} {...Z_STROKE} strokeWidth={0.7} />
        <path d={zPath(27, 5.5, 3.5)} {...Z_STROKE} strokeWidth={0.55} />
      </>
    );
  if (mood === "happy")
    return (
      <>
        <path
          d="M8.9 23.4 Q12.2 17.6 15.5 23.4 M16.5 23.4 Q19.8 17.6 23.1 23.4"
          stroke={face}
          strokeWidth={2}
          strokeLinecap="round"
          fill="none"
        />
        {[7.8, 24.2].map((cx) => (
          <circle
            key={cx}
            cx={cx}
            cy={25.5}
            r={1.4}
            fill={face === C.deep ? C.paper : C.lantern}
            opacity={0.5}
          />
        ))}
      </>
    );
  if (mood === "worried")
    return (
      <>
        {[12.2, 19.8].map((cx) => (
          <g key={cx}>
            <ellipse cx={cx} cy={22} rx={3.3} ry={4.4} fill={C.paper} />
            <circle cx={cx} cy={22.4} r={1.1} fill={C.harbour} />
          </g>
        ))}
        <path
          d="M8.6 15.4 l6.2 1.6 M23.4 15.4 l-6.2 1.6"
          stroke={C.errorSoft}
          strokeWidth={1.5}
          strokeLinecap="round"
        />
      </>
    );
  const [dx, dy] = mood === "awake" ? [0.8, 0.9] : [-1.2, -0.3];
  return (
    <g ref={blink} data-part="eyes" data-moving={moving || undefined}>
      {[12.2, 19.8].map((cx) => (
        <ellipse key={cx} cx={cx} cy={21.5} rx={3.3} ry={4} fill={C.paper} />
      ))}
      <g ref={look} data-part="pupils">
        {[12.2, 19.8].map((cx) => (
          <circle key={cx} cx={cx + dx} cy={21.5 + dy} r={1.9} fill={C.harbour} />
        ))}
        {mood === "awake" &&
          [13.5, 21.1].map((cx) => <circle key={cx} cx={cx} cy={21.8} r={0.6} fill={C.paper} />)}
      </g>
    </g>
  );
}

export function Mascot({
  width = 104,
  mood = "awake",
  onLight = false,
  x,
  y,
  className,
}: MascotProps) {
  const reduced = useReducedMotion();
  const body = onLight ? C.deep : mood === "happy" ? C.lanternHover : C.lantern;
  const face = onLight ? C.deep : C.paper;
  const moving = !reduced && (mood === "awake" || mood === "searching");
  const dashed = mascotDashed(mood, width);
  return (
    <svg
      className={className}
      x={x}
      y={y}
      width={width}
      height={(36 * width) / 32}
      viewBox="0 0 32 36"
      aria-hidden="true"
      focusable="false"
      data-mood={mood}
      overflow="visible"
    >
      <path
        d={SMALL_ARCH}
        fill="none"
        stroke={body}
        strokeWidth={4}
        // Round caps would close the dashes' gaps: a dashed body ends its dashes square.
        strokeLinecap={dashed ? "butt" : "round"}
        strokeLinejoin="round"
        strokeOpacity={mood === "asleep" ? 0.55 : 1}
        strokeDasharray={dashed ? "3 3" : undefined}
      />
      <Eyes mood={mood} face={face} moving={moving} width={width} />
    </svg>
  );
}
