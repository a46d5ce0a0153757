import type { CSSProperties } from "react";
import { ICONS, type IconDef, type IconName } from "./icons";
import { C } from "./tokens";

export interface IconProps {
  name: IconName;
  size?: number;
  color?: string;
  stroke?: number;
  style?: CSSProperties;
}

/** One icon of the set, stroked in its colour; decorative, so hidden from screen readers. */
export function Icon({ name, size = 24, color = C.onDark, stroke = 2, style }: IconProps) {
  const def: IconDef = ICONS[name];
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke={color}
      strokeWidth={stroke}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      data-icon={name}
      style={{ flexShrink: 0, display: "block", ...style }}
    >
      {def.d && <path d={def.d} />}
      {def.shapes?.map((s, i) =>
        s.kind === "rect" ? (
          <rect key={i} x={s.x} y={s.y} width={s.w} height={s.h} rx={s.rx} />
        ) : (
          <circle
            key={i}
            cx={s.cx}
            cy={s.cy}
            r={s.r}
            fill={s.kind === "dot" ? color : "none"}
            stroke={s.kind === "dot" ? "none" : undefined}
          />
        ),
      )}
    </svg>
  );
}
