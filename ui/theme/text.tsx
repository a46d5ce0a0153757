// Text in the theme's type styles, and one-line text that shrinks to fit its width.
import {
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ElementType,
  type ReactNode,
} from "react";
import { useLang } from "../i18n";
import { C } from "./tokens";
import { typeStyle, type TypeName } from "./type";

export interface TxtProps {
  v?: TypeName;
  color?: string;
  size?: number;
  center?: boolean;
  style?: CSSProperties;
  className?: string;
  as?: ElementType;
  id?: string;
  children?: ReactNode;
}

export function Txt({
  v = "body",
  color,
  size,
  center,
  style,
  className,
  as,
  id,
  children,
}: TxtProps) {
  const { script } = useLang();
  const Tag: ElementType = as ?? "span";
  return (
    <Tag
      id={id}
      className={className}
      style={{
        ...typeStyle(v, script, size),
        color: color ?? (v === "label" ? C.onDark3 : C.onDark),
        margin: 0,
        display: "block",
        textAlign: center ? "center" : undefined,
        ...style,
      }}
    >
      {children}
    </Tag>
  );
}

export function Heading({ v = "displayM", level = 1, ...rest }: TxtProps & { level?: 1 | 2 | 3 }) {
  return <Txt v={v} as={`h${level}`} {...rest} />;
}

/** The drawn scale of a one-line text N wide in a box W wide. */
export function fitScale(natural: number, width: number, minScale = 0.5): number {
  if (!(natural > 0) || !(width > 0) || natural <= width) return 1;
  return Math.max(minScale, (0.94 * width) / natural);
}

export interface FitTextProps {
  text: string;
  style?: CSSProperties;
  size: number;
  tracking?: number;
  minScale?: number;
  inRow?: boolean;
  /** In a row, take only the text's own width (shrinking below it), so neighbours sit beside it. */
  hug?: boolean;
  color?: string;
  className?: string;
}

export function FitText({
  text,
  style,
  size,
  tracking = 0,
  minScale = 0.5,
  inRow,
  hug,
  color,
  className,
}: FitTextProps) {
  const box = useRef<HTMLSpanElement>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const [natural, setNatural] = useState(0);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const measure = () => setNatural(probe.current?.getBoundingClientRect().width ?? 0);
    measure();
    // Text measured in a fall-back face is wrong once the theme's own face arrives.
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    fonts?.addEventListener?.("loadingdone", measure);
    return () => fonts?.removeEventListener?.("loadingdone", measure);
  }, [text, size, tracking, style?.fontFamily, style?.fontWeight]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    setWidth(el.getBoundingClientRect().width);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(([entry]) => entry && setWidth(entry.contentRect.width));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const drawn = size * fitScale(natural, width, minScale);
  const common: CSSProperties = { ...style, letterSpacing: tracking * size, whiteSpace: "nowrap" };
  return (
    <span
      ref={box}
      className={className}
      data-fit-scale={drawn / size}
      style={{
        display: "block",
        position: "relative",
        overflow: "hidden",
        minWidth: 0,
        ...(inRow
          ? { flex: hug ? `0 1 ${Math.ceil(natural)}px` : "1 1 0" }
          : { alignSelf: "stretch", width: "100%" }),
      }}
    >
      <span
        style={{
          ...common,
          letterSpacing: tracking * drawn,
          fontSize: drawn,
          display: "block",
          color,
        }}
      >
        {text}
      </span>
      <span
        ref={probe}
        aria-hidden="true"
        style={{
          ...common,
          fontSize: size,
          position: "absolute",
          visibility: "hidden",
          left: 0,
          top: 0,
        }}
      >
        {text}
      </span>
    </span>
  );
}
