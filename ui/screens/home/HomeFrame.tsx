// Home's page frame: the top bar with the key's chip, the notices, the headline, and an arch sized to
// the height left.
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { Wordmark } from "../../drawings";
import { GUTTER } from "../../theme";
import { useMeasure, useWindowSize } from "../../layout";
import { navigate, PATHS } from "../../nav";
import { KeyStatusChip } from "../account";

export function HomeTopBar() {
  return (
    <div className="k-home-top">
      <Wordmark size={22} mascot={22} />
      <span style={{ flex: 1 }} />
      <button type="button" className="k-chip-button" onClick={() => navigate(PATHS.account)}>
        <KeyStatusChip compact />
      </button>
    </div>
  );
}

/**
 * The arch's drawing is its legs (whole pixels) plus half its width high: an even width keeps the
 * drawing, and the 1 px floor line under it, on whole pixels.
 */
export const evenArchWidth = (width: number): number => 2 * Math.round(width / 2);

/**
 * How far to move the arch's area so its floor, where the arch stands and its 1 px floor line is
 * drawn, lies on a whole device pixel: a floor between two pixels draws the line as two faint rows.
 * The shift is within half a pixel and moves nothing else.
 */
export function useWholePixelFloor(area: RefObject<HTMLElement | null>, height: number): number {
  const [shift, setShift] = useState(0);
  const applied = useRef(0);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const dpr = window.devicePixelRatio || 1;
    const floor = (el.getBoundingClientRect().bottom - applied.current) * dpr;
    applied.current = (Math.round(floor) - floor) / dpr;
    setShift(applied.current);
    // The area moves with its height: the window's, or what stands above or below it, changed.
  }, [area, height]);
  return height > 0 ? shift : 0;
}

export interface HomeFrameProps {
  notices?: ReactNode;
  headline: ReactNode;
  arch: (width: number, floor: number) => ReactNode;
  below?: ReactNode;
  maxArch?: number;
}

/** Home's page: top bar, notices, headline, an arch sized to the height left, and what goes below. */
export function HomeFrame({ notices, headline, arch, below, maxArch = 330 }: HomeFrameProps) {
  const { width: winW } = useWindowSize();
  const area = useRef<HTMLDivElement>(null);
  const { height: d } = useMeasure(area);
  const shift = useWholePixelFloor(area, d);
  const w =
    d > 0
      ? evenArchWidth(Math.max(132, Math.min(maxArch, winW - 2 * GUTTER - 24, (d - 12) / 1.12)))
      : 0;
  return (
    <div className="k-home" style={{ paddingLeft: GUTTER, paddingRight: GUTTER }}>
      <HomeTopBar />
      {notices && <div className="k-notices">{notices}</div>}
      <div style={{ marginTop: 20 }}>{headline}</div>
      <div
        ref={area}
        className="k-arch-area"
        style={{ minHeight: 150, position: "relative", top: shift }}
      >
        {w > 0 && arch(w, winW)}
      </div>
      {below && <div className="k-home-below">{below}</div>}
    </div>
  );
}
