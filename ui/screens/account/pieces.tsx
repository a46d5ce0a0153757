// The pieces the account screens share: the key ticket, the key box, the key facts, the devices body
// and the account rows.
import { useEffect, useState } from "react";
import {
  BUILD_NUMBER,
  copyKey,
  dayUnit,
  daysLeftOf,
  deviceTotal,
  devicesOfLabel,
  formatDate,
  keyEndLabel,
  loadDevices,
  maskedKey,
  openSupport,
  quotaLabel,
  removeDevice,
  selfDevice,
  t,
  toggleKeyRevealed,
  useAppState,
  useLang,
  useNotice,
  VERSION_LABEL,
  type DeviceRecord,
} from "../../logic";
import { archRadius, DeviceSlots } from "../../drawings";
import {
  C,
  FitText,
  Group,
  Heading,
  Icon,
  KeyStatusChip,
  Notice,
  R,
  Row,
  Tag,
  Txt,
  typeStyle,
  type IconName,
} from "../../theme";
import { navigate } from "../../app/navigation";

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

/** A device row's subtitle: this machine, or the day it was added when known. */
export function deviceSubtitle(d: DeviceRecord): string | undefined {
  if (d.isCurrent) return t("key.d1s");
  if (d.addedAt !== null) return t("x.deviceAdded", { date: formatDate(d.addedAt) });
  return undefined;
}

export function DevicesBody({ thisLabel }: { thisLabel?: string }) {
  const { script } = useLang();
  const devices = useAppState((s) => s.devices);
  const total = useAppState(deviceTotal);
  const label = useAppState(devicesOfLabel);
  const text = useNotice();
  // A notice already standing when the list opened (a failed connection, say) is another
  // screen's; only what happens here, such as a refused removal, shows under the list.
  const current = useAppState((s) => s.notice);
  const [before] = useState(current);
  const notice = current !== before ? text : "";
  useEffect(() => {
    void loadDevices();
  }, []);
  const list = devices.length > 0 ? devices : [selfDevice()];
  const mine = thisLabel ?? t("key.thisPhone");
  return (
    <div className="k-col">
      <div className="k-devices-head">
        <DeviceSlots used={Math.min(Math.max(total, list.length), 3)} size={30} />
        <Heading v="displayS" level={2}>
          {label}
        </Heading>
      </div>
      <div style={{ marginTop: 28 }}>
        <Group footer={t("key.dvNote")}>
          {list.map((d) => (
            <Row
              key={d.id || "self"}
              icon="phone"
              iconColor={d.isCurrent ? C.onDark : C.onDark3}
              title={d.name || t("ph")}
              subtitle={deviceSubtitle(d)}
              trailing={
                d.isCurrent ? (
                  <Tag tone="success" label={mine} />
                ) : (
                  <button
                    type="button"
                    className="k-remove"
                    aria-label={`${t("key.remove")}, ${d.name || t("ph")}`}
                    onClick={() => void removeDevice(d.id)}
                    style={{ ...typeStyle("button", script, 15), color: C.errorSoft }}
                  >
                    {t("key.remove")}
                  </button>
                )
              }
            />
          ))}
          {list.length < 3 && (
            <Row icon="plus" title={t("key.free")} subtitle={t("key.freeS")} trailing="none" />
          )}
        </Group>
      </div>
      {notice && (
        <div style={{ marginTop: 16 }}>
          <Notice body={notice} live />
        </div>
      )}
    </div>
  );
}

export function AccountRows({ tablet }: { tablet?: boolean }) {
  useLang();
  return (
    <Group>
      <Row
        icon="key"
        title={t("key.rKey")}
        subtitle={t("key.rKeyS")}
        onPress={() => navigate("/account/key")}
      />
      <Row
        icon="phone"
        title={t("key.rDev")}
        subtitle={t("key.rDevS")}
        onPress={() => navigate("/account/devices")}
      />
      <Row
        icon="settings"
        title={t("key.rSet")}
        subtitle={t(tablet ? "tab.rSetS" : "key.rSetS")}
        onPress={() => navigate("/account/settings")}
      />
      <Row
        icon="refresh"
        title={t("key.rUpd")}
        subtitle={t("key.rUpdS", { v: VERSION_LABEL, b: BUILD_NUMBER })}
        onPress={() => navigate("/account/updates")}
      />
      <Row
        icon="briefcase"
        title={t("key.rBiz")}
        subtitle={t("key.rBizS")}
        trailing="external"
        onPress={openSupport}
      />
    </Group>
  );
}
