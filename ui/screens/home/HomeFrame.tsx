// Home's page frame: the top bar with the key's chip, the notices, the headline, and an arch sized to
// the height left.
import { useRef, type ReactNode } from "react";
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
  const w =
    d > 0
      ? Math.round(Math.max(132, Math.min(maxArch, winW - 2 * GUTTER - 24, (d - 12) / 1.12)))
      : 0;
  return (
    <div className="k-home" style={{ paddingLeft: GUTTER, paddingRight: GUTTER }}>
      <HomeTopBar />
      {notices && <div className="k-notices">{notices}</div>}
      <div style={{ marginTop: 20 }}>{headline}</div>
      <div ref={area} className="k-arch-area" style={{ minHeight: 150 }}>
        {w > 0 && arch(w, winW)}
      </div>
      {below && <div className="k-home-below">{below}</div>}
    </div>
  );
}
