// The key's devices: the slots used, each device with its removal, and the free places.
import { useEffect, useState } from "react";
import {
  deviceTotal,
  devicesOfLabel,
  formatDate,
  loadDevices,
  removeDevice,
  selfDevice,
  t,
  useAppState,
  useLang,
  useNotice,
  type DeviceRecord,
} from "../../logic";
import { DeviceSlots } from "../../drawings";
import { C, Group, Heading, Notice, Row, Tag, typeStyle } from "../../theme";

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
