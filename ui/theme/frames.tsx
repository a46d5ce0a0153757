// The two screen frames: a plain one, and the scrolling one with its header bar.
import { useRef, type CSSProperties, type ReactNode, type UIEvent } from "react";
import { BackButton } from "./controls";
import { Heading, Txt } from "./text";
import { C, GUTTER } from "./tokens";
import type { TypeName } from "./type";

// The desktop has no system insets; kept as names so the frames read like their rules.
const TOP_INSET = 0;
const BOTTOM_INSET = 0;

export interface ScreenProps {
  padTop?: number;
  safeBottom?: boolean;
  background?: string;
  style?: CSSProperties;
  children?: ReactNode;
}

export function Screen({
  padTop = 8,
  safeBottom,
  background = C.harbour,
  style,
  children,
}: ScreenProps) {
  return (
    <div
      className="k-screen"
      style={{
        background,
        paddingTop: TOP_INSET + padTop,
        paddingLeft: GUTTER,
        paddingRight: GUTTER,
        paddingBottom: safeBottom ? Math.max(16, BOTTOM_INSET) : 0,
        ...style,
      }}
    >
      {children}
    </div>
  );
}

const clamp01 = (v: number): number => Math.min(1, Math.max(0, v));

/** The header bar at a scroll offset: its background, the repeated title and its lift. */
export function headerProgress(offset: number): { bar: number; title: number; shift: number } {
  const title = clamp01((offset - 30) / 26);
  return { bar: clamp01(offset / 24), title, shift: 6 * (1 - title) };
}

export interface ScrollScreenProps {
  title: string;
  lead?: string;
  onBack?: () => void;
  right?: ReactNode;
  bottom?: ReactNode;
  titleSize?: TypeName;
  contentStyle?: CSSProperties;
  padBottom?: number;
  children?: ReactNode;
}

export function ScrollScreen({
  title,
  lead,
  onBack,
  right,
  bottom,
  titleSize = "displayM",
  contentStyle,
  padBottom = 32,
  children,
}: ScrollScreenProps) {
  const bar = useRef<HTMLDivElement>(null);
  const mini = useRef<HTMLDivElement>(null);
  // Straight to the elements: scrolling never re-renders the screen.
  const onScroll = (e: UIEvent<HTMLDivElement>) => {
    const p = headerProgress(e.currentTarget.scrollTop);
    if (bar.current) bar.current.style.opacity = String(p.bar);
    if (mini.current) {
      mini.current.style.opacity = String(p.title);
      mini.current.style.transform = `translateY(${p.shift}px)`;
    }
  };
  const start = headerProgress(0);
  return (
    <div className="k-scroll-screen" style={{ background: C.harbour }}>
      {/* First in the document, as on the screen: Tab and a screen reader meet Back before the
          content; it is drawn over the content all the same. */}
      <div className="k-header" style={{ height: TOP_INSET + 48, paddingTop: TOP_INSET }}>
        <div ref={bar} className="k-header-bg" style={{ opacity: start.bar }} />
        <div className="k-header-row" style={{ paddingLeft: GUTTER, paddingRight: GUTTER }}>
          <div className="k-header-slot">{onBack && <BackButton onPress={onBack} />}</div>
          <div
            ref={mini}
            className="k-header-title"
            aria-hidden="true"
            style={{ opacity: start.title, transform: `translateY(${start.shift}px)` }}
          >
            <Txt
              v="bodyStrong"
              center
              style={{ whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}
            >
              {title}
            </Txt>
          </div>
          <div className="k-header-slot k-header-slot--right">{right}</div>
        </div>
      </div>
      <div className="k-scroll-area" onScroll={onScroll}>
        <div
          className="k-scroll-content"
          style={{
            paddingTop: TOP_INSET + 48,
            paddingLeft: GUTTER,
            paddingRight: GUTTER,
            paddingBottom: padBottom,
            ...contentStyle,
          }}
        >
          <Heading v={titleSize} style={{ marginTop: 4 }}>
            {title}
          </Heading>
          {lead && (
            <Txt v="body" color={C.onDark2} style={{ marginTop: 8, maxWidth: 520 }}>
              {lead}
            </Txt>
          )}
          {children}
        </div>
      </div>
      {bottom && (
        <div
          className="k-scroll-bottom"
          style={{
            paddingLeft: GUTTER,
            paddingRight: GUTTER,
            paddingBottom: Math.max(16, BOTTOM_INSET),
          }}
        >
          {bottom}
        </div>
      )}
    </div>
  );
}
