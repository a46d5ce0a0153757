// Grouped rows: hairlines, groups, rows and switch rows.
import { Children, Fragment, type ReactNode } from "react";
import { t, useLang } from "../i18n";
import { SwitchTrack } from "./controls";
import { Icon } from "./Icon";
import type { IconName } from "./icons";
import { Txt } from "./text";
import { C } from "./tokens";
import { typeStyle } from "./type";

export function Hairline({ inset = 0 }: { inset?: number }) {
  const dpr = typeof window !== "undefined" ? window.devicePixelRatio || 1 : 1;
  return (
    <div
      className="k-hairline"
      role="separator"
      style={{ height: 2 / dpr, marginLeft: inset, background: C.hairline }}
    />
  );
}

export interface GroupProps {
  title?: string;
  footer?: string;
  inset?: number;
  children?: ReactNode;
}

export function Group({ title, footer, inset = 0, children }: GroupProps) {
  const rows = Children.toArray(children).filter(Boolean);
  return (
    <section className="k-group">
      {title && (
        <Txt v="label" as="h2" style={{ marginBottom: 8 }}>
          {title}
        </Txt>
      )}
      {rows.length > 0 && <Hairline />}
      {rows.map((row, i) => (
        <Fragment key={i}>
          {row}
          <Hairline inset={i === rows.length - 1 ? 0 : inset} />
        </Fragment>
      ))}
      {footer && (
        <Txt v="caption" color={C.onDark3} style={{ marginTop: 10 }}>
          {footer}
        </Txt>
      )}
    </section>
  );
}

export type Trailing = "chevron" | "external" | "check" | "none" | ReactNode;

export interface RowProps {
  icon?: IconName;
  iconColor?: string;
  leading?: ReactNode;
  title: string;
  subtitle?: string;
  value?: string;
  trailing?: Trailing;
  onPress?: () => void;
  destructive?: boolean;
  selected?: boolean;
  minHeight?: number;
  accessibilityLabel?: string;
  accessibilityRole?: string;
  /** For rows that are a switch: its checked state. */
  checked?: boolean;
}

function trailingMark(trailing: Trailing, hasAction: boolean, selected?: boolean): ReactNode {
  if (trailing === "chevron")
    return hasAction ? <Icon name="chevronRight" size={18} color={C.onDark3} /> : null;
  if (trailing === "external") return <Icon name="external" size={18} color={C.onDark3} />;
  if (trailing === "check")
    return selected ? (
      <Icon name="check" size={20} color={C.lantern} stroke={2.6} />
    ) : (
      <span style={{ width: 20, flexShrink: 0 }} />
    );
  if (trailing === "none") return null;
  return trailing;
}

/** The state attribute that fits the row's role. */
function selectedAttr(role: string, selected: boolean | undefined) {
  if (selected === undefined) return {};
  if (role === "radio" || role === "checkbox" || role === "menuitemradio")
    return { "aria-checked": selected };
  if (role === "tab" || role === "option") return { "aria-selected": selected };
  return { "aria-pressed": selected };
}

export function Row({
  icon,
  iconColor = C.onDark3,
  leading,
  title,
  subtitle,
  value,
  trailing = "chevron",
  onPress,
  destructive,
  selected,
  minHeight = 60,
  accessibilityLabel,
  accessibilityRole,
  checked,
}: RowProps) {
  const { script } = useLang();
  const read = accessibilityLabel ?? [title, subtitle, value].filter(Boolean).join(", ");
  const body = (
    <>
      {leading}
      {icon && <Icon name={icon} size={22} color={destructive ? C.errorSoft : iconColor} />}
      <span className="k-row-text">
        <Txt v="bodyStrong" color={destructive ? C.errorSoft : C.onDark}>
          {title}
        </Txt>{" "}
        {subtitle && (
          <Txt v="caption" color={C.onDark3}>
            {subtitle}
          </Txt>
        )}
      </span>
      {value && " "}
      {value && (
        <span className="k-row-value" style={{ ...typeStyle("small", script), color: C.onDark3 }}>
          {value}
        </span>
      )}
      {trailingMark(trailing, Boolean(onPress), selected)}
    </>
  );
  if (!onPress) {
    return (
      <div className="k-row" role="group" aria-label={read} style={{ minHeight }}>
        {body}
      </div>
    );
  }
  const role = accessibilityRole ?? "button";
  return (
    <button
      type="button"
      className="k-row k-row--action"
      role={role === "button" ? undefined : role}
      aria-label={read}
      aria-checked={checked}
      {...selectedAttr(role, selected)}
      onClick={onPress}
      style={{ minHeight }}
    >
      {body}
    </button>
  );
}

export interface SwitchRowProps {
  icon?: IconName;
  title: string;
  subtitle?: string;
  value: boolean;
  onChange?: (value: boolean) => void;
}

export function SwitchRow({ icon, title, subtitle, value, onChange }: SwitchRowProps) {
  return (
    <Row
      icon={icon}
      title={title}
      subtitle={subtitle}
      minHeight={68}
      trailing={<SwitchTrack value={value} />}
      accessibilityRole="switch"
      checked={value}
      accessibilityLabel={`${title}, ${t(value ? "x.stateOn" : "x.stateOff")}`}
      onPress={() => onChange?.(!value)}
    />
  );
}
