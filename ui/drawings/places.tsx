// A place's small mark and its door.
import { useReducedMotion } from "../theme/motion";
import { C, DUR, EASE } from "../theme/tokens";
import { boxHeight, destColor, doorHeight, glyphOf, SMALL_ARCH } from "./geometry";

function GlyphShape({ dest, color }: { dest: string; color: string }) {
  const glyph = glyphOf(dest);
  if (!glyph) return null;
  return glyph.fill ? (
    <path d={glyph.d} fill={color} />
  ) : (
    <path d={glyph.d} fill="none" stroke={color} strokeWidth={glyph.stroke} strokeLinecap="round" />
  );
}

export function DestinationMark({
  dest,
  width = 24,
  muted,
}: {
  dest: string;
  width?: number;
  muted?: boolean;
}) {
  return (
    <svg
      width={width}
      height={boxHeight(width)}
      viewBox="0 0 32 36"
      aria-hidden="true"
      focusable="false"
      data-dest={dest}
      style={{ display: "block", flexShrink: 0 }}
    >
      <path
        d={SMALL_ARCH}
        fill="none"
        stroke={muted ? C.borderDark2 : destColor(dest)}
        strokeWidth={3.2}
        strokeLinecap="round"
        strokeLinejoin="round"
        strokeDasharray={muted ? "3 3" : undefined}
      />
      <GlyphShape dest={dest} color={muted ? C.onDark3 : C.paper} />
    </svg>
  );
}

export function DestinationDoor({
  dest,
  width,
  selected,
}: {
  dest: string;
  width: number;
  selected?: boolean;
}) {
  const reduced = useReducedMotion();
  const height = doorHeight(width);
  const color = destColor(dest);
  const glyphWidth = 0.62 * width;
  return (
    <div
      className="k-door"
      aria-hidden="true"
      data-dest={dest}
      style={{
        width,
        height,
        borderColor: color,
        borderWidth: 2.5,
        borderRadius: `${width / 2}px ${width / 2}px 0 0`,
      }}
    >
      <div
        data-part="fill"
        style={{
          position: "absolute",
          inset: 0,
          background: color,
          opacity: selected ? 0.22 : 0,
          transition: `opacity ${reduced ? 0 : DUR.ui}ms ${EASE.inOut}`,
        }}
      />
      <svg
        width={glyphWidth}
        height={boxHeight(glyphWidth)}
        viewBox="4 6 24 26"
        style={{
          position: "absolute",
          left: "50%",
          bottom: 0.12 * height,
          transform: "translateX(-50%)",
          display: "block",
        }}
      >
        <GlyphShape dest={dest} color={C.paper} />
      </svg>
    </div>
  );
}
