// Three small arches that fill and drain with the devices using the key.
import { useRef } from "react";
import { useReducedMotion, useTween, type TweenStep } from "../theme/motion";
import { C, DUR, EASE } from "../theme/tokens";
import { archPath, slotKinds, type SlotKind } from "./geometry";

const full = { opacity: 1, transform: "scaleY(1)" };
const empty = { opacity: 0, transform: "scaleY(0.6)" };
const part = { opacity: 0.6, transform: "scaleY(0.84)" };

function steps(kind: SlotKind, reduced: boolean): TweenStep[] {
  if (reduced) return [{ to: kind === "filled" ? full : empty, duration: 0 }];
  if (kind === "freeing")
    return [
      { to: part, duration: DUR.micro, easing: EASE.out },
      { to: empty, duration: DUR.ui, easing: EASE.out },
    ];
  return [{ to: kind === "filled" ? full : empty, duration: DUR.ui, easing: EASE.out }];
}

function Slot({ kind, size }: { kind: SlotKind; size: number }) {
  const reduced = useReducedMotion();
  const fill = useRef<SVGPathElement>(null);
  useTween(fill, kind, steps(kind, reduced));
  const h = 1.25 * size;
  const stroke = 1.5;
  const r = (size - stroke) / 2;
  const legs = h - stroke / 2 - r;
  const outline = kind === "freeing" ? C.errorSoft : kind === "filled" ? C.onDark3 : C.borderDark2;
  return (
    <svg
      width={size}
      height={h}
      viewBox={`0 0 ${size} ${h}`}
      data-slot={kind}
      style={{ display: "block" }}
    >
      <path
        ref={fill}
        // The fill reaches under the outline, so no seam shows between them.
        d={archPath(size / 2, h, r, legs, true)}
        fill={C.paper}
        style={{
          ...(kind === "filled" ? full : empty),
          transformBox: "view-box",
          transformOrigin: `0 ${h}px`,
        }}
      />
      <path
        d={archPath(size / 2, h, r, legs, false)}
        fill="none"
        stroke={outline}
        strokeWidth={stroke}
      />
    </svg>
  );
}

export function DeviceSlots({
  used,
  freeing = -1,
  size = 26,
}: {
  used: number;
  freeing?: number;
  size?: number;
}) {
  return (
    <div className="k-slots" aria-hidden="true" style={{ gap: 0.35 * size }}>
      {slotKinds(used, freeing).map((kind, i) => (
        <Slot key={i} kind={kind} size={size} />
      ))}
    </div>
  );
}
