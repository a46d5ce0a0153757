// Chips, tags and notices.
import { useLang } from "../i18n";
import { TextLink } from "./controls";
import { Icon } from "./Icon";
import type { IconName } from "./icons";
import { Txt } from "./text";
import { C, R } from "./tokens";
import { typeStyle } from "./type";

export type Tone = "success" | "error" | "lantern" | "neutral";

export const TONES: Readonly<Record<Tone, { bg: string; fg: string }>> = {
  success: { bg: C.successBgSoft, fg: C.successBright },
  error: { bg: C.errorBgSoft, fg: C.errorSoft },
  lantern: { bg: C.lanternSoft, fg: C.lantern },
  neutral: { bg: C.pillBg, fg: C.onDark2 },
};

export function Chip({
  label,
  tone = "neutral",
  dot,
}: {
  label: string;
  tone?: Tone;
  dot?: boolean;
}) {
  const { script } = useLang();
  const { bg, fg } = TONES[tone];
  return (
    <span className="k-chip" data-tone={tone} style={{ background: bg, borderRadius: 12 }}>
      {dot && <span className="k-chip-dot" style={{ background: fg }} />}
      <span style={{ ...typeStyle("small", script, 12.5), color: fg, whiteSpace: "nowrap" }}>
        {label}
      </span>
    </span>
  );
}

export function Tag({ label, tone = "neutral" }: { label: string; tone?: Tone }) {
  const { script } = useLang();
  const { bg, fg } = TONES[tone];
  return (
    <span className="k-tag" data-tone={tone} style={{ background: bg, borderRadius: R.tag }}>
      <span style={{ ...typeStyle("label", script, 10.5), color: fg }}>{label}</span>
    </span>
  );
}

export interface NoticeProps {
  icon?: IconName;
  title?: string;
  body?: string;
  action?: string;
  onAction?: () => void;
  tone?: "lantern" | "error" | "neutral";
  live?: boolean;
}

export function Notice({
  icon = "alert",
  title,
  body,
  action,
  onAction,
  tone = "lantern",
  live,
}: NoticeProps) {
  const { script } = useLang();
  const accent = tone === "error" ? C.errorSoft : tone === "neutral" ? C.onDark3 : C.lantern;
  return (
    <div
      className="k-notice"
      data-tone={tone}
      role={tone === "error" ? "alert" : live ? "status" : undefined}
      aria-live={live ? "polite" : undefined}
      style={{ borderLeftColor: accent }}
    >
      <Icon name={icon} size={18} color={accent} style={{ marginTop: 1 }} />
      <div className="k-notice-text">
        {title && (
          <Txt v="bodyStrong" size={15}>
            {title}
          </Txt>
        )}
        {body && (
          <span style={{ ...typeStyle("small", script), color: C.onDark2, display: "block" }}>
            {body}
          </span>
        )}
      </div>
      {action && onAction && (
        <TextLink label={action} onPress={onAction} style={{ alignSelf: "center" }} />
      )}
    </div>
  );
}
