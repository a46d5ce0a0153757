// The key shown three ways: the ticket (days left, masked key, status, devices), the box that reveals
// and copies it, and the facts list (status, end, data).
import {
  copyKey,
  dayUnit,
  daysLeftOf,
  deviceTotal,
  devicesOfLabel,
  keyEndLabel,
  maskedKey,
  quotaLabel,
  t,
  toggleKeyRevealed,
  useAppState,
  useLang,
} from "../../logic";
import { archRadius, DeviceSlots } from "../../drawings";
import { C, FitText, Group, Icon, R, Row, Txt, typeStyle, type IconName } from "../../theme";
import { KeyStatusChip } from "./KeyStatusChip";

const INFINITY = "\u221e";

/** What the ticket shows: the days left (0 once expired, −1 without an end date). */
export function ticketDays(days: number, expired: boolean): { number: string; unit: string } {
  const d = expired ? 0 : days;
  return {
    number: d === -1 ? INFINITY : String(d),
    unit: d === -1 ? t("key.days") : dayUnit(d),
  };
}

export function KeyTicket({ archWidth = 124 }: { archWidth?: number }) {
  const { script } = useLang();
  const expired = useAppState((s) => s.keyExpired);
  const days = useAppState(daysLeftOf);
  const masked = useAppState(maskedKey);
  const total = useAppState(deviceTotal);
  const devicesLabel = useAppState(devicesOfLabel);
  const { number, unit } = ticketDays(days, expired);
  const read = !expired && days === -1 ? t("tab.active") : `${number} ${unit}`;
  return (
    <div className="k-ticket-row">
      <div
        className="k-ticket"
        role="img"
        aria-label={read}
        data-expired={expired || undefined}
        style={{
          width: archWidth,
          height: Math.round(1.3 * archWidth),
          borderRadius: `${archRadius(archWidth)}px ${archRadius(archWidth)}px 0 0`,
          background: expired ? C.borderDark : C.paper,
        }}
      >
        <span
          aria-hidden="true"
          data-testid="ticket-number"
          style={{
            ...typeStyle("displayL", script, 0.36 * archWidth),
            fontVariantNumeric: "tabular-nums lining-nums",
            color: expired ? C.onDark2 : C.harbour,
          }}
        >
          {number}
        </span>
        <span
          aria-hidden="true"
          style={{
            ...typeStyle("label", script, 10.5),
            color: expired ? C.onDark3 : C.keyChipText,
          }}
        >
          {unit}
        </span>
      </div>
      <div className="k-ticket-side">
        <Txt v="label">{t("start.kLabel")}</Txt>
        <FitText
          text={masked}
          size={18}
          tracking={0.08}
          minScale={0.7}
          color={C.onDark}
          style={typeStyle("key", "latin", 18)}
        />
        <KeyStatusChip />
        <div className="k-ticket-devices">
          <DeviceSlots used={Math.min(total, 3)} size={14} />
          <Txt v="caption" color={C.onDark2}>
            {devicesLabel}
          </Txt>
        </div>
      </div>
    </div>
  );
}

function BoxLink({
  icon,
  label,
  color,
  onPress,
}: {
  icon: IconName;
  label: string;
  color: string;
  onPress: () => void;
}) {
  const { script } = useLang();
  return (
    <button type="button" className="k-keybox-link" onClick={onPress}>
      <Icon name={icon} size={16} color={color} />
      <span style={{ ...typeStyle("button", script, 15), color }}>{label}</span>
    </button>
  );
}

export function KeyBox({ size = 20 }: { size?: number }) {
  useLang();
  const revealed = useAppState((s) => s.keyRevealed);
  const copied = useAppState((s) => s.keyCopied);
  const key = useAppState((s) => (s.keyRevealed ? s.accessKey : maskedKey(s)));
  return (
    <div
      className="k-keybox"
      style={{ borderRadius: R.control, border: `1px solid ${C.borderDark}`, background: C.deep }}
    >
      <div style={{ padding: "18px 16px 14px" }} data-testid="key-box-key" data-revealed={revealed}>
        <FitText
          text={key}
          size={size}
          tracking={0.08}
          minScale={0.6}
          color={C.onDark}
          style={typeStyle("key", "latin", size)}
        />
      </div>
      <div className="k-keybox-links">
        <BoxLink icon="eye" label={t("key.show")} color={C.onDark2} onPress={toggleKeyRevealed} />
        <span className="k-keybox-divider" />
        {copied ? (
          <BoxLink
            icon="check"
            label={t("key.copied")}
            color={C.successBright}
            onPress={() => void copyKey()}
          />
        ) : (
          <BoxLink
            icon="copy"
            label={t("key.copy")}
            color={C.onDark2}
            onPress={() => void copyKey()}
          />
        )}
      </div>
    </div>
  );
}

export function KeyFacts() {
  useLang();
  const end = useAppState(keyEndLabel);
  const data = useAppState(quotaLabel);
  return (
    <Group>
      <Row title={t("key.kdStatus")} trailing={<KeyStatusChip />} />
      <Row title={t("key.kdEnd")} value={end} trailing="none" />
      <Row title={t("key.kdData")} value={data} trailing="none" />
    </Group>
  );
}
