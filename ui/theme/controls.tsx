// Pressable controls: the press base, buttons, text links, the back button and the switch.
import { useId, type CSSProperties, type ReactNode } from "react";
import { t, useLang } from "../i18n";
import { Icon } from "./Icon";
import type { IconName } from "./icons";
import { FitText } from "./text";
import { C } from "./tokens";
import { typeStyle } from "./type";

// Layout properties that belong to the pressable area; the rest styles the scaled content.
const OUTER = new Set([
  "flex",
  "flexGrow",
  "flexShrink",
  "flexBasis",
  "margin",
  "marginTop",
  "marginBottom",
  "marginLeft",
  "marginRight",
  "marginInline",
  "marginBlock",
  "width",
  "maxWidth",
  "minWidth",
  "alignSelf",
]);

export function splitStyle(style: CSSProperties = {}): [CSSProperties, CSSProperties] {
  const outer: Record<string, unknown> = {};
  const inner: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(style)) (OUTER.has(k) ? outer : inner)[k] = v;
  return [outer as CSSProperties, inner as CSSProperties];
}

export interface PressProps {
  onPress?: () => void;
  disabled?: boolean;
  /** Scale of the content while pressed. */
  scale?: number;
  style?: CSSProperties;
  className?: string;
  role?: string;
  label?: string;
  describedBy?: string;
  busy?: boolean;
  pressed?: boolean;
  checked?: boolean;
  children?: ReactNode;
}

export function Press({
  onPress,
  disabled,
  scale = 0.97,
  style,
  className,
  role,
  label,
  describedBy,
  busy,
  pressed,
  checked,
  children,
}: PressProps) {
  const [outer, inner] = splitStyle(style);
  return (
    <button
      type="button"
      className={`k-press${className ? ` ${className}` : ""}`}
      style={{ ...outer, ["--press-scale" as string]: scale }}
      disabled={disabled}
      role={role}
      aria-label={label}
      aria-describedby={describedBy}
      aria-busy={busy || undefined}
      aria-pressed={pressed}
      aria-checked={checked}
      onClick={disabled ? undefined : onPress}
    >
      <span className="k-press-content" style={inner}>
        {children}
      </span>
    </button>
  );
}

export type ButtonKind = "primary" | "secondary" | "danger" | "quiet";

export interface ButtonProps {
  label: string;
  onPress?: () => void;
  kind?: ButtonKind;
  large?: boolean;
  icon?: IconName;
  disabled?: boolean;
  busy?: boolean;
  accessibilityHint?: string;
  style?: CSSProperties;
}

export function buttonColors(kind: ButtonKind, disabled: boolean) {
  const label =
    kind === "primary"
      ? disabled
        ? C.disabled
        : C.harbour
      : kind === "danger"
        ? C.errorSoft
        : disabled
          ? C.disabled
          : C.onDark;
  const background = kind === "primary" ? (disabled ? C.borderDark : C.lantern) : "transparent";
  const border =
    kind === "secondary"
      ? `1px solid ${C.borderDark2}`
      : kind === "danger"
        ? "1px solid rgba(255,138,122,0.45)"
        : "none";
  const opacity = disabled && kind !== "primary" ? 0.6 : 1;
  return { label, background, border, opacity };
}

export function Button({
  label,
  onPress,
  kind = "primary",
  large,
  icon,
  disabled,
  busy,
  accessibilityHint,
  style,
}: ButtonProps) {
  const { script } = useLang();
  const hintId = useId();
  const off = Boolean(disabled || !onPress);
  const colors = buttonColors(kind, off);
  const size = large ? 17 : 16;
  return (
    <Press
      onPress={onPress}
      disabled={off}
      busy={busy}
      describedBy={accessibilityHint ? hintId : undefined}
      className={`k-button k-button--${kind}`}
      style={{
        minHeight: large ? 60 : 52,
        padding: `0 ${kind === "quiet" ? 4 : 18}px`,
        background: colors.background,
        border: colors.border,
        opacity: colors.opacity,
        color: colors.label,
        justifyContent: kind === "quiet" ? "flex-start" : "center",
        ...style,
      }}
    >
      {busy && <span className="k-spinner" aria-hidden="true" />}
      <FitText
        text={label}
        size={size}
        inRow
        hug
        style={{
          ...typeStyle("button", script, size),
          textAlign: kind === "quiet" ? "left" : "center",
        }}
      />
      {icon && !busy && <Icon name={icon} size={18} color={colors.label} />}
      {accessibilityHint && (
        <span id={hintId} hidden>
          {accessibilityHint}
        </span>
      )}
    </Press>
  );
}

export interface TextLinkProps {
  label: string;
  onPress?: () => void;
  color?: string;
  icon?: IconName;
  style?: CSSProperties;
}

export function TextLink({ label, onPress, color = C.lantern, icon, style }: TextLinkProps) {
  const { script } = useLang();
  return (
    <button
      type="button"
      role="link"
      className="k-link"
      onClick={onPress}
      style={{ color, ...style }}
    >
      <span style={{ ...typeStyle("button", script, 15), color }}>{label}</span>
      {icon && <Icon name={icon} size={16} color={color} />}
    </button>
  );
}

export function BackButton({ onPress }: { onPress?: () => void }) {
  return (
    <button type="button" className="k-back" aria-label={t("back")} onClick={onPress}>
      <Icon name="back" size={24} color="currentColor" />
    </button>
  );
}

/** The switch's drawing, without behaviour: a track and a thumb. */
export function SwitchTrack({ value, disabled }: { value: boolean; disabled?: boolean }) {
  return (
    <span
      className="k-switch"
      data-on={value}
      aria-hidden="true"
      style={{
        background: value ? C.lantern : C.borderDark2,
        opacity: disabled ? 0.5 : 1,
      }}
    >
      <span className="k-switch-thumb" style={{ background: value ? C.paper : C.onDark2 }} />
    </span>
  );
}

export interface ToggleProps {
  value: boolean;
  onChange?: (value: boolean) => void;
  label: string;
  disabled?: boolean;
}

export function Toggle({ value, onChange, label, disabled }: ToggleProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={value}
      aria-label={label}
      disabled={disabled}
      className="k-toggle"
      onClick={() => onChange?.(!value)}
    >
      <SwitchTrack value={value} disabled={disabled} />
    </button>
  );
}
