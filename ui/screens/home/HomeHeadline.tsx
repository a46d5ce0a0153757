// Home's headline: the link state's dot, eyebrow, title and subtitle, with the banner's notice; and
// the waiting line shown while the network is away.
import type { ReactNode } from "react";
import {
  destFull,
  linkStateText,
  t,
  useAppState,
  useLang,
  useNotice,
  type LinkState,
  type TextKey,
} from "../../logic";
import { C, Heading, Icon, Notice, Txt, useReducedMotion, type TypeName } from "../../theme";
import { useEnter } from "./useEnter";

export const DOT: Readonly<Record<LinkState, string>> = {
  on: C.successBright,
  busy: C.lantern,
  error: C.errorSoft,
  off: C.onDark3,
};

export const LINK_LABELS: Readonly<Record<LinkState, { title: TextKey; sub: TextKey }>> = {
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
  const keys = LINK_LABELS[link];
  return {
    eyebrow: linkStateText(link),
    title: t(link === "on" && large ? "tab.onT" : keys.title),
    subtitle: t(keys.sub, { place: destFull(exitId) }),
  };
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
