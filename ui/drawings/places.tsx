// A place's small mark and its door.
import { useReducedMotion } from "../theme/motion";
import { C, DUR, EASE } from "../theme/tokens";
import { archPath, boxHeight, destColor, doorHeight, glyphOf, SMALL_ARCH } from "./geometry";

const DOOR_BORDER = 2.5;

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
        // Round caps would grow each dash into the gap and close it: the dashes end square.
        strokeLinecap={muted ? "butt" : "round"}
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
      style={{ width, height, borderRadius: `${width / 2}px ${width / 2}px 0 0` }}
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
      {/* Drawn as a stroke, not a CSS border, so its width is not rounded to whole pixels. */}
      <svg
        data-part="border"
        width={width}
        height={height}
        style={{ position: "absolute", inset: 0, display: "block" }}
      >
        <path
          d={archPath(width / 2, height, width / 2 - DOOR_BORDER / 2, height - width / 2, false)}
          fill="none"
          stroke={color}
          strokeWidth={DOOR_BORDER}
        />
      </svg>
    </div>
  );
}
