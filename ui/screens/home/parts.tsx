// Home's pieces, shared by its variants, its tablet forms and the activation page.
import { useRef, type ReactNode } from "react";
import {
  clock,
  cityName,
  keyEndsSoonTitle,
  destFull,
  destName,
  firstMaintained,
  keyEndsSoon,
  linkStateText,
  msLabel,
  openWebsite,
  publicIpText,
  t,
  toggleConnection,
  useAppState,
  useLang,
  useNotice,
  volume,
  type LinkState,
  type TextKey,
} from "../../logic";
import { DestinationMark, KestrunArch, Wordmark } from "../../drawings";
import {
  C,
  FitText,
  GUTTER,
  Heading,
  Icon,
  KeyStatusChip,
  Notice,
  Txt,
  typeStyle,
  useReducedMotion,
  useTicker,
  type TypeName,
} from "../../theme";
import { useWindowSize } from "../../app/layout";
import { useMeasure } from "../../app/measure";
import { navigate } from "../../app/navigation";
import { firstPart } from "../places";

export const DOT: Readonly<Record<LinkState, string>> = {
  on: C.successBright,
  busy: C.lantern,
  error: C.errorSoft,
  off: C.onDark3,
};

const LABELS: Readonly<Record<LinkState, { title: TextKey; sub: TextKey }>> = {
  on: { title: "con.onT", sub: "con.onS" },
  busy: { title: "con.busyT", sub: "con.busyS" },
  error: { title: "con.eT", sub: "con.eS" },
  off: { title: "con.offT", sub: "con.offS" },
};

/** Eyebrow, title and subtitle of the headline for a link state. */
export function useHomeLabels(large = false): { eyebrow: string; title: string; subtitle: string } {
  useLang();
  const link = useAppState((s) => s.link);
  const exitId = useAppState((s) => s.exitId);
  const keys = LABELS[link];
  return {
    eyebrow: linkStateText(link),
    title: t(link === "on" && large ? "tab.onT" : keys.title),
    subtitle: t(keys.sub, { place: destFull(exitId) }),
  };
}

/** A class that runs an entrance animation, or none with reduced motion. */
function useEnter(name: string): string | undefined {
  return useReducedMotion() ? undefined : name;
}

export interface StateHeadlineProps {
  eyebrow: string;
  dot: string;
  title: string;
  subtitle?: string;
  size?: TypeName;
  center?: boolean;
  children?: ReactNode;
}

export function StateHeadline({
  eyebrow,
  dot,
  title,
  subtitle,
  size = "displayL",
  center,
  children,
}: StateHeadlineProps) {
  const enter = useEnter("k-drop-in");
  return (
    <div
      className="k-headline"
      aria-live="polite"
      style={{
        alignItems: center ? "center" : "flex-start",
        textAlign: center ? "center" : "left",
      }}
    >
      <div className="k-eyebrow">
        <span className="k-dot" data-testid="state-dot" style={{ background: dot }} />
        <Txt v="label">{eyebrow}</Txt>
      </div>
      <Heading key={title} v={size} className={enter} style={{ marginTop: 10 }}>
        {title}
      </Heading>
      {subtitle && (
        <Txt v="body" color={C.onDark2} style={{ marginTop: 8, maxWidth: 440 }}>
          {subtitle}
        </Txt>
      )}
      {children}
    </div>
  );
}

export function HomeHeadline({ size = "displayL", center }: { size?: TypeName; center?: boolean }) {
  const link = useAppState((s) => s.link);
  const labels = useHomeLabels(size === "displayXL");
  const notice = useNotice();
  const enter = useEnter("k-drop-in");
  return (
    <StateHeadline {...labels} dot={DOT[link]} size={size} center={center}>
      {notice && (
        <div key={notice} className={enter} style={{ marginTop: 14, alignSelf: "stretch" }}>
          <Notice
            icon={link === "error" ? "alert" : "refresh"}
            tone={link === "error" ? "error" : "lantern"}
            body={notice}
            live
          />
        </div>
      )}
    </StateHeadline>
  );
}

const ARCH_STATE = { on: "on", busy: "busy", error: "error", off: "off" } as const;
const HINT: Readonly<Record<LinkState, TextKey>> = {
  on: "tab.disc",
  busy: "cancel",
  error: "con.offS",
  off: "con.offS",
};

export function ConnectArch({ width, floor }: { width: number; floor: number }) {
  useLang();
  const link = useAppState((s) => s.link);
  return (
    <KestrunArch
      width={width}
      floor={floor}
      state={ARCH_STATE[link]}
      label={t(LABELS[link].title)}
      hint={t(HINT[link])}
      onPress={() => void toggleConnection()}
    />
  );
}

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

export function DestinationLine({ onPress, big }: { onPress: () => void; big?: boolean }) {
  const { script } = useLang();
  const exitId = useAppState((s) => s.exitId);
  const fastest = useAppState((s) => s.fastest);
  const latency = useAppState((s) => s.latency);
  const probing = useAppState((s) => s.probing);
  const probed = useAppState((s) => s.probed);
  const enter = useEnter("k-drop-in");
  const name = destName(exitId);
  const caption = [
    fastest ? firstPart(t("auto")) : "",
    cityName(exitId),
    msLabel({ latency, probing, probed }, exitId),
  ]
    .filter(Boolean)
    .join(" \u00b7 ");
  const label = `${t("con.destLabel")}, ${fastest ? t("con.destValue", { place: name }) : name}`;
  return (
    <button
      type="button"
      className="k-dest-line"
      aria-label={label}
      aria-description={t("con.pS")}
      onClick={onPress}
      style={{ minHeight: big ? 76 : 68 }}
    >
      <span key={`m${exitId}`} className={enter}>
        <DestinationMark dest={exitId.slice(0, 2)} width={big ? 30 : 26} />
      </span>
      <span key={`t${exitId}`} className={`k-dest-text${enter ? ` ${enter}` : ""}`}>
        <Txt v="label" size={11}>
          {t("con.destLabel")}
        </Txt>
        <Txt v="title" size={big ? 24 : 21} className="k-one-line" style={{ marginTop: 2 }}>
          {name}
        </Txt>
        <span
          className="k-one-line"
          style={{ ...typeStyle("caption", script), color: C.onDark3, display: "block" }}
        >
          {caption}
        </span>
      </span>
      <Icon name="chevronRight" size={20} color={C.onDark3} />
    </button>
  );
}

export function HomeTopBar() {
  return (
    <div className="k-home-top">
      <Wordmark size={22} mascot={22} />
      <span style={{ flex: 1 }} />
      <button type="button" className="k-chip-button" onClick={() => navigate("/account")}>
        <KeyStatusChip compact />
      </button>
    </div>
  );
}

export function MaintenanceBanner() {
  useLang();
  const place = useAppState(firstMaintained);
  const note = useAppState((s) => s.maintenanceNote);
  const exitId = useAppState((s) => s.exitId);
  if (!place) return null;
  return (
    <Notice
      icon="alert"
      tone="lantern"
      title={t("con.mT", { place: cityName(place.id) })}
      body={note || t("con.mB", { place: destFull(exitId) })}
    />
  );
}

export function KeyEndsSoonBanner() {
  useLang();
  const expiresAt = useAppState((s) => s.expiresAt);
  const title = keyEndsSoonTitle({ expiresAt });
  return (
    <Notice
      icon="key"
      title={title}
      body={t("key.soB")}
      action={t("key.renewShort")}
      onAction={() => void openWebsite("account")}
    />
  );
}

/** Which home banners hold: key ends soon, and a place under maintenance. */
export function useHomeBanners(): { ends: boolean; maint: boolean; count: number } {
  const ends = useAppState(keyEndsSoon);
  const maint = useAppState((s) => s.maintenance.length > 0);
  return { ends, maint, count: Number(ends) + Number(maint) };
}

/** The banners alone, for a frame that gives them their column. */
export function BannerItems() {
  const { ends } = useHomeBanners();
  return (
    <>
      <MaintenanceBanner />
      {ends && <KeyEndsSoonBanner />}
    </>
  );
}

/** The banners in their column, `top` below what precedes them; nothing when there is none. */
export function HomeBanners({ top = 8 }: { top?: number }) {
  const { count } = useHomeBanners();
  if (count === 0) return null;
  return (
    <div className="k-notices" style={{ marginTop: top }}>
      <BannerItems />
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

export function WaitingLine({ text }: { text: string }) {
  const reduced = useReducedMotion();
  return (
    <div className="k-waiting" aria-live="polite">
      <Icon name="wifiOff" size={20} color={C.onDark3} />
      <Txt v="bodyStrong" color={C.onDark2} style={{ flex: 1 }}>
        {text}
      </Txt>
      <span className={`k-waiting-dot${reduced ? "" : " k-pulse"}`} />
    </div>
  );
}
