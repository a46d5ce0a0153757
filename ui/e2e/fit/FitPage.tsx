// Each fixture (`data-fit`) is one constrained text in the box the phone layout gives it (its window
// width, 20 of gutter). `data-lines` limits the lines of every text in it; `data-lines-each` limits
// its texts in order and leaves the rest free (0 is any number of lines).
import type { CSSProperties, ReactNode } from "react";
import { t, useLang, type TextKey } from "../../logic";
import { tCount } from "../../logic/i18n";
import {
  Button,
  Chip,
  GUTTER,
  Group,
  Icon,
  Row,
  SwitchRow,
  Tag,
  TextLink,
  typeStyle,
  type IconName,
  type Tone,
} from "../../theme";
import { DeviceSlots, Wordmark } from "../../drawings";
import { LAYOUT_SIZES } from "../../logic/testing/facts";
import { compactLabel } from "../../screens/account";

const WINDOW = LAYOUT_SIZES.phone.width;
const CONTENT = WINDOW - 2 * GUTTER;
/** A door column: three columns with 12 between share the content width. */
const COLUMN = (CONTENT - 2 * 12) / 3;
const TICKET = 124;
const noop = () => {};

function Fit({
  name,
  lines = 1,
  width = CONTENT,
  style,
  children,
}: {
  name: string;
  lines?: number | number[];
  width?: number;
  style?: CSSProperties;
  children: ReactNode;
}) {
  return (
    <div
      data-fit={name}
      {...(Array.isArray(lines) ? { "data-lines-each": lines.join(",") } : { "data-lines": lines })}
      style={{ width, ...style }}
    >
      {children}
    </div>
  );
}

const TABS: [IconName, TextKey][] = [
  ["home", "tabHome"],
  ["places", "tabPlaces"],
  ["help", "tabHelp"],
  ["account", "tabAccount"],
];

function BottomBar() {
  const { script } = useLang();
  return (
    <div style={{ display: "flex", width: WINDOW }}>
      {TABS.map(([icon, key]) => (
        <Fit
          key={key}
          name={key}
          width={undefined}
          style={{
            flex: "1 1 0",
            minWidth: 0,
            display: "flex",
            flexDirection: "column",
            alignItems: "center",
            gap: 4,
            paddingTop: 6,
          }}
        >
          <Icon name={icon} size={24} />
          <span
            style={{
              ...typeStyle("small", script, 11.5),
              letterSpacing: 0.1,
              whiteSpace: "nowrap",
            }}
          >
            {t(key)}
          </span>
        </Fit>
      ))}
    </div>
  );
}

const PLACES = ["fr", "my", "id"] as const;

function DoorColumn({
  name,
  mark,
  place,
}: {
  name: string;
  mark?: ReactNode;
  place?: (typeof PLACES)[number];
}) {
  const { script } = useLang();
  return (
    <Fit name={name} width={COLUMN}>
      {mark && <div style={{ height: 22, display: "flex", justifyContent: "center" }}>{mark}</div>}
      {place && (
        <>
          <div style={{ ...typeStyle("title", script, 17), whiteSpace: "nowrap" }}>
            {t(`x.place_${place}`)}
          </div>
          <div style={{ ...typeStyle("caption", script), whiteSpace: "nowrap" }}>
            {t(`x.city_${place}`)}
          </div>
        </>
      )}
    </Fit>
  );
}

/** The line under a door: the signal mark (13 wide) or the alert icon (14), then its label. */
function MeasureLine({ name, text, lead = 13 }: { name: string; text: string; lead?: number }) {
  const { script } = useLang();
  return (
    <Fit name={name} width={COLUMN} lines={2} style={{ display: "flex", gap: 6, marginTop: 6 }}>
      <span style={{ width: lead, flexShrink: 0 }} />
      <span style={{ ...typeStyle("caption", script), minWidth: 0 }}>{text}</span>
    </Fit>
  );
}

function StatLabels() {
  const { script } = useLang();
  const cells: [TextKey, number][] = [
    ["con.sTime", 1],
    ["con.sData", 1],
    ["con.sIp", 1.25],
  ];
  return (
    <div style={{ display: "flex", width: CONTENT }}>
      {cells.map(([key, share], i) => (
        <Fit
          key={key}
          name={key}
          width={undefined}
          style={{
            flex: `${share} 1 0`,
            minWidth: 0,
            paddingRight: 8,
            ...(i > 0 ? { paddingLeft: 14, borderLeft: "1px solid" } : {}),
          }}
        >
          <span
            style={{ ...typeStyle("label", script, 11), display: "block", whiteSpace: "nowrap" }}
          >
            {t(key)}
          </span>
        </Fit>
      ))}
    </div>
  );
}

// Built at drawing time: the language is chosen after the modules load.
const chips = (): [string, Tone, string][] => [
  ["key.active", "success", tCount("key.active", 30, { days: 30 })],
  ["key.active 22", "success", tCount("key.active", 22, { days: 22 })],
  ["key.activeOne", "success", t("key.activeOne")],
  ["key.activeToday", "success", t("key.activeToday")],
  ["tab.active", "success", t("tab.active")],
  ["key.exT", "error", t("key.exT")],
  ["help.dgBad", "error", t("help.dgBad")],
];

const BUTTONS: [TextKey, IconName?][] = [
  ["con.eRetry", "refresh"],
  ["key.renew", "external"],
  ["key.exDone"],
  ["done"],
  ["start.activate"],
  ["start.paste"],
  ["start.getKey", "external"],
  ["start.start"],
  ["act.retry"],
  ["act.help"],
  ["act.lBtn"],
  ["act.connect"],
  ["act.pBtn"],
  ["help.dgSend"],
  ["help.ctSend"],
  ["help.ctCopy"],
  ["set.upNow"],
  ["x.updateInstall"],
  ["x.updateSearching"],
  ["x.vpnSettings"],
];

const SWITCHES: [IconName, TextKey, TextKey][] = [
  ["shield", "set.kill", "set.killS"],
  ["wifi", "set.lan", "set.lanS"],
  ["bolt", "set.auto", "set.autoS"],
  ["refresh", "set.recon", "set.reconS"],
  ["bell", "set.alert", "set.alertS"],
  ["bolt", "x.openAtLogin", "x.openAtLoginS"],
  ["check", "set.upAuto", "set.upAutoS"],
];

const ROWS: [IconName, TextKey, TextKey?][] = [
  ["key", "key.rKey", "key.rKeyS"],
  ["phone", "key.rDev", "key.rDevS"],
  ["settings", "key.rSet", "key.rSetS"],
  ["refresh", "key.rUpd"],
  ["briefcase", "key.rBiz", "key.rBizS"],
  ["grid", "set.apps", "x.iosSplit"],
  ["globe", "set.lgT"],
  ["help", "help.a1", "help.a1s"],
  ["help", "help.a2", "help.a2s"],
  ["help", "help.a3", "help.a3s"],
  ["activity", "help.a4", "help.a4s"],
  ["lock", "help.a5", "help.a5s"],
  ["doc", "x.licenses"],
];

const GROUP_TITLES: TextKey[] = [
  "x.secProtection",
  "x.secProtocol",
  "x.secConnection",
  "x.secApps",
  "x.secGeneral",
  "con.pSoon",
];

export function FitPage() {
  const { script } = useLang();
  const devices = (n: number) => (n === 1 ? t("key.devOfOne") : tCount("key.devOf", n, { n }));
  return (
    <div style={{ width: WINDOW, padding: `0 ${GUTTER}px`, display: "grid", gap: 12 }}>
      <div style={{ marginLeft: -GUTTER }}>
        <BottomBar />
      </div>

      <div style={{ display: "flex", gap: 12 }}>
        <DoorColumn name="fast" mark={<Tag tone="success" label={t("fast")} />} />
        <DoorColumn
          name="auto"
          mark={<Tag tone="lantern" label={(t("auto").split("·")[0] ?? "").trim()} />}
        />
      </div>
      <div style={{ display: "flex", gap: 12 }}>
        {PLACES.map((p) => (
          <DoorColumn key={p} name={`place ${p}`} place={p} />
        ))}
      </div>
      <div style={{ display: "flex", gap: 12, flexWrap: "wrap" }}>
        <MeasureLine name="ping" text={t("ping")} />
        <MeasureLine name="x.measuring" text={t("x.measuring")} />
        <MeasureLine name="x.noAnswer" text={t("x.noAnswer")} />
        <MeasureLine name="x.ms" text={`1234 ${t("x.ms")}`} />
        <MeasureLine name="x.stateError" text={t("x.stateError")} lead={14} />
      </div>

      <StatLabels />

      <Fit
        name="con.eSwitch + con.eDiag"
        style={{ display: "flex", justifyContent: "space-between", gap: 12 }}
      >
        <TextLink label={t("con.eSwitch")} icon="arrowRight" onPress={noop} />
        <TextLink label={t("con.eDiag")} onPress={noop} />
      </Fit>

      {[1, 2, 5, 22, 30].map((n) => (
        <Fit key={n} name={`ticket key.days ${n}`} width={TICKET} style={{ textAlign: "center" }}>
          <span style={{ ...typeStyle("label", script, 10.5), whiteSpace: "nowrap" }}>
            {n === 1 ? t("key.dayOne") : tCount("key.days", n)}
          </span>
        </Fit>
      ))}

      {chips().map(([name, tone, label]) => (
        <Fit key={name} name={`chip ${name}`} width={CONTENT - TICKET - 18}>
          <Chip tone={tone} label={label} dot />
        </Fit>
      ))}
      {chips().map(([name, tone, label]) => (
        <Fit
          key={name}
          name={`compact chip ${name}`}
          style={{ display: "flex", alignItems: "center" }}
        >
          <Wordmark size={22} mascot={22} />
          <span style={{ flex: "1 1 0" }} />
          <Chip tone={tone} label={compactLabel(label)} dot />
        </Fit>
      ))}
      {[0, 1, 2, 3].map((n) => (
        <Fit
          key={n}
          name={`devices ${n}`}
          width={CONTENT - TICKET - 18}
          style={{ display: "flex", gap: 10, alignItems: "center" }}
        >
          <DeviceSlots used={Math.min(n, 3)} size={14} />
          <span style={{ ...typeStyle("caption", script), whiteSpace: "nowrap" }}>
            {devices(n)}
          </span>
        </Fit>
      ))}

      {BUTTONS.map(([key, icon]) => (
        <Fit key={key} name={key}>
          <Button label={t(key, { place: t("x.place_id") })} icon={icon} onPress={noop} />
        </Fit>
      ))}
      <Fit
        name="help.helpful + help.yes + help.no"
        lines={[2]}
        style={{ display: "flex", alignItems: "center", gap: 10 }}
      >
        <span style={{ ...typeStyle("small", script), flex: "1 1 0", minWidth: 0 }}>
          {t("help.helpful")}
        </span>
        <Button
          kind="secondary"
          label={t("help.yes")}
          onPress={noop}
          style={{ minWidth: 84, width: "auto" }}
        />
        <Button
          kind="secondary"
          label={t("help.no")}
          onPress={noop}
          style={{ minWidth: 84, width: "auto" }}
        />
      </Fit>

      {SWITCHES.map(([icon, title, subtitle]) => (
        <Fit key={title} name={title} lines={[1]}>
          <SwitchRow icon={icon} title={t(title)} subtitle={t(subtitle)} value onChange={noop} />
        </Fit>
      ))}
      {ROWS.map(([icon, title, subtitle]) => (
        <Fit key={title} name={title} lines={[1]}>
          <Row
            icon={icon}
            title={t(title)}
            subtitle={subtitle && t(subtitle, { v: "1.4.2", b: "4127" })}
            onPress={noop}
            trailing={title === "key.rBiz" ? "external" : "chevron"}
          />
        </Fit>
      ))}
      <Fit name="x.removeKey" lines={[1]}>
        <Row
          icon="close"
          title={t("x.removeKey")}
          subtitle={t("x.removeKeyS")}
          destructive
          onPress={noop}
          trailing="none"
        />
      </Fit>
      <Fit name="key.kdStatus">
        <Row
          title={t("key.kdStatus")}
          trailing={<Chip tone="success" dot label={tCount("key.active", 30, { days: 30 })} />}
        />
      </Fit>
      <Fit name="key.kdData" lines={[1]}>
        <Row
          title={t("key.kdData")}
          value={t("x.unlimitedUsed", { used: "123,4 GB" })}
          trailing="none"
        />
      </Fit>
      <Fit name="con.soon">
        <Row
          leading={<span style={{ width: 18 }} />}
          title={t("con.so1")}
          trailing={<Tag label={t("con.soon")} />}
        />
      </Fit>
      <Fit name="key.thisPhone" lines={[1, 0, 1]}>
        <Row
          icon="phone"
          title="Kestrun Linux"
          subtitle={t("key.d1s")}
          trailing={<Tag tone="success" label={t("key.thisPhone")} />}
        />
      </Fit>
      {GROUP_TITLES.map((key) => (
        <Fit key={key} name={key}>
          <Group title={t(key)}>{null}</Group>
        </Fit>
      ))}
    </div>
  );
}
