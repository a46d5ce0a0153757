// The running session's figures: time connected, traffic and the public address.
import { clock, publicIpText, t, useAppState, useLang, volume, type TextKey } from "../../logic";
import { C, FitText, Txt, typeStyle, useTicker } from "../../theme";
import { useEnter } from "./useEnter";

/** Time, traffic and public address of the running session; the clock ticks only while on. */
export function useSessionStats(): { time: string; data: string; address: string } {
  const link = useAppState((s) => s.link);
  const connectedAt = useAppState((s) => s.connectedAt);
  const rx = useAppState((s) => s.rxBytes);
  const tx = useAppState((s) => s.txBytes);
  const ip = useAppState((s) => s.publicIp);
  useLang();
  const now = useTicker(link === "on");
  return {
    time: connectedAt !== null ? clock(Math.max(0, (now - connectedAt) / 1000)) : "00:00:00",
    data: volume(rx + tx),
    address: publicIpText(ip) || "\u2026",
  };
}

export function StatStrip({ size = 20 }: { size?: number }) {
  const { script } = useLang();
  const stats = useSessionStats();
  const enter = useEnter("k-drop-in");
  const cells: [TextKey, string, number][] = [
    ["con.sTime", stats.time, 1],
    ["con.sData", stats.data, 1],
    ["con.sIp", stats.address, 1.25],
  ];
  return (
    <div className={`k-stats${enter ? ` ${enter}` : ""}`} data-testid="stat-strip">
      {cells.map(([key, value, share], i) => (
        // The share goes to a bare box: a flex item's own padding and border would add to it.
        <div key={key} style={{ flex: `${share} 1 0`, minWidth: 0, display: "flex" }}>
          <div
            className="k-stat"
            role="group"
            aria-label={`${t(key)}: ${value}`}
            style={{
              flex: "1 1 0",
              paddingLeft: i > 0 ? 14 : 0,
              borderLeft: i > 0 ? `1px solid ${C.hairline}` : undefined,
            }}
          >
            <Txt v="label" size={11} aria-hidden>
              {t(key)}
            </Txt>
            <FitText
              text={value}
              size={size}
              tracking={-0.01}
              minScale={0.6}
              style={{ ...typeStyle("figure", script, size), color: C.onDark }}
            />
          </div>
        </div>
      ))}
    </div>
  );
}
