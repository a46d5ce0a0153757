// Every control and drawing in every state, one section each; `?section=<id>` shows one.
import { useState, type ReactNode } from "react";
import { t, useLang } from "../logic";
import { LAYOUT_SIZES } from "../logic/testing/facts";
import { keyChip } from "../screens/account";
import { SplashStep } from "../screens/onboarding";
import {
  DestinationDoor,
  DestinationMark,
  DeviceSlots,
  KestrunArch,
  Mascot,
  Wordmark,
  type ArchState,
  type Mood,
} from "../drawings";
import {
  Button,
  C,
  Chip,
  FitText,
  Field,
  Group,
  Hairline,
  Heading,
  Icon,
  ICON_NAMES,
  Notice,
  Row,
  Screen,
  ScrollScreen,
  SwitchRow,
  Tag,
  TextLink,
  Toggle,
  TYPE,
  Txt,
  typeStyle,
  useReducedMotion,
  BackButton,
  type ButtonKind,
  type Tone,
  type TypeName,
} from "../theme";

const DAY = 86_400_000;
const noop = (): void => {};

function Section({ id, only, children }: { id: string; only: string | null; children: ReactNode }) {
  if (only && only !== id) return null;
  return (
    <section className="g-section" id={`s-${id}`} data-section={id}>
      <h2 className="g-title">{id}</h2>
      {children}
    </section>
  );
}

const Item = ({ name, children }: { name: string; children: ReactNode }) => (
  <div className="g-item" data-item={name}>
    {children}
    <span className="g-name">{name}</span>
  </div>
);

const KINDS: ButtonKind[] = ["primary", "secondary", "danger", "quiet"];
const TONE_LIST: Tone[] = ["success", "error", "lantern", "neutral"];
const STATES: ArchState[] = ["on", "busy", "error", "off", "muted"];
const MOODS: Mood[] = ["awake", "asleep", "happy", "worried", "searching"];

function Buttons() {
  return (
    <div className="g-row" style={{ alignItems: "flex-start" }}>
      {KINDS.map((kind) => (
        <div className="g-col" key={kind} style={{ width: 260 }} data-kind={kind}>
          <Button kind={kind} label={t("next")} onPress={noop} icon="arrowRight" />
          <Button kind={kind} label={t("start.start")} onPress={noop} large />
          <Button kind={kind} label={t("start.activate")} onPress={noop} busy />
          <Button kind={kind} label={t("start.activate")} />
          <Button kind={kind} label={t("act.lBtn")} onPress={noop} style={{ width: 180 }} />
        </div>
      ))}
    </div>
  );
}

function Switches() {
  const [a, setA] = useState(true);
  const [b, setB] = useState(false);
  return (
    <div className="g-col">
      <div className="g-row">
        <Toggle value={a} onChange={setA} label={t("set.kill")} />
        <Toggle value={b} onChange={setB} label={t("set.lan")} />
        <Toggle value={true} label={t("set.auto")} disabled />
        <Toggle value={false} label={t("set.recon")} disabled />
      </div>
      <Group title={t("set.sT")} inset={36}>
        <SwitchRow
          icon="shield"
          title={t("set.kill")}
          subtitle={t("set.killS")}
          value={a}
          onChange={setA}
        />
        <SwitchRow
          icon="wifi"
          title={t("set.lan")}
          subtitle={t("set.lanS")}
          value={b}
          onChange={setB}
        />
      </Group>
      <div className="g-row">
        <TextLink label={t("start.skip")} onPress={noop} />
        <TextLink label={t("start.getKey")} onPress={noop} icon="external" />
        <TextLink label={t("start.skip")} onPress={noop} color={C.onDark2} />
        <BackButton onPress={noop} />
      </div>
    </div>
  );
}

function Rows() {
  const [pick, setPick] = useState("fr-1");
  return (
    <div className="g-row" style={{ alignItems: "flex-start" }}>
      <div className="g-col">
        <Group title={t("key.kdT")} footer={t("key.kdNote")} inset={36}>
          <Row icon="key" title={t("key.kdT")} subtitle={t("key.kdStatus")} onPress={noop} />
          <Row icon="phone" title={t("key.dvT")} value={t("key.d1s")} onPress={noop} />
          <Row icon="external" title={t("key.renew")} trailing="external" onPress={noop} />
          <Row icon="close" title={t("key.remove")} destructive onPress={noop} trailing="none" />
          <Row icon="info" title={t("key.kdStart")} value="12.03.2026" />
        </Group>
      </div>
      <div className="g-col">
        <Group title={t("tabPlaces")}>
          {["fr-1", "my-1", "id-1"].map((id) => (
            <Row
              key={id}
              leading={<DestinationMark dest={id} width={24} />}
              title={t(id === "fr-1" ? "france" : id === "my-1" ? "malaysia" : "indonesia")}
              trailing="check"
              selected={pick === id}
              accessibilityRole="radio"
              onPress={() => setPick(id)}
            />
          ))}
        </Group>
        <Item name="hairline, inset 40">
          <div style={{ width: "100%", paddingTop: 12 }}>
            <Hairline inset={40} />
          </div>
        </Item>
      </div>
    </div>
  );
}

function Chips() {
  const [now] = useState(() => Date.now());
  const key = [
    { name: "no end", s: { keyExpired: false, quotaBlocked: false, expiresAt: null } },
    { name: "today", s: { keyExpired: false, quotaBlocked: false, expiresAt: now - 1000 } },
    { name: "1 day", s: { keyExpired: false, quotaBlocked: false, expiresAt: now + DAY } },
    { name: "12 days", s: { keyExpired: false, quotaBlocked: false, expiresAt: now + 12 * DAY } },
    { name: "expired", s: { keyExpired: true, quotaBlocked: false, expiresAt: now - DAY } },
    { name: "blocked", s: { keyExpired: false, quotaBlocked: true, expiresAt: now + 5 * DAY } },
  ];
  return (
    <>
      <div className="g-row">
        {TONE_LIST.map((tone) => (
          <Item key={tone} name={tone}>
            <Chip tone={tone} label={t("tab.active")} dot />
            <Chip tone={tone} label={t("key.onT")} />
            <Tag tone={tone} label={t("fast")} />
          </Item>
        ))}
      </div>
      <div className="g-row">
        {key.map(({ name, s }) =>
          [false, true].map((compact) => {
            const c = keyChip(s, compact);
            return (
              <Item key={name + compact} name={`${name}${compact ? " compact" : ""}`}>
                <Chip tone={c.tone} label={c.label} dot />
              </Item>
            );
          }),
        )}
      </div>
    </>
  );
}

function Notices() {
  return (
    <div className="g-col" style={{ width: 420 }}>
      <Notice
        title={t("key.soT", { days: 3 })}
        body={t("key.soB")}
        action={t("key.renewShort")}
        onAction={noop}
      />
      <Notice tone="error" title={t("key.exT")} body={t("key.exS")} />
      <Notice tone="neutral" icon="info" title={t("act.iTipT")} body={t("act.iTipB")} live />
      <Notice icon="bell" body={t("act.vNote")} />
    </div>
  );
}

function Fields() {
  return (
    <div className="g-col">
      <Field placeholder={t("set.tnField")} aria-label={t("set.tnField")} />
      <Field defaultValue={t("set.tnHome")} aria-label={t("set.tnField")} />
      <Field error defaultValue="Bureau" aria-label={t("set.tnField")} />
      <Field keyField placeholder="KST-XXXX-XXXX-XXXX" aria-label={t("act.kLabel")} />
      <Field keyField defaultValue="KST-7Q2M-X9PA-40LD" aria-label={t("act.kLabel")} />
      <Field keyField error defaultValue="KST-7Q2M-X9PA" aria-label={t("act.kLabel")} />
    </div>
  );
}

function Type() {
  const { script } = useLang();
  return (
    <div className="g-col" style={{ width: 760 }}>
      {(Object.keys(TYPE) as TypeName[]).map((name) => (
        <div key={name} data-type={name} className="g-type">
          <span className="g-name" style={{ width: 80, flexShrink: 0 }}>
            {name}
          </span>
          <span
            className="g-type-sample"
            style={{ ...typeStyle(name, script), color: name === "label" ? C.onDark3 : C.onDark }}
          >
            {name === "key" ? "KST-7Q2M-X9PA-40LD" : name === "figure" ? "12.4 GB" : t("start.w1T")}
          </span>
        </div>
      ))}
    </div>
  );
}

function Fits() {
  return (
    <div className="g-col">
      {[390, 240, 160, 110].map((w) => (
        <div key={w} className="g-fit" style={{ width: w }} data-fit-width={w}>
          <FitText
            text={t("act.lBtn")}
            size={16}
            minScale={0.6}
            style={typeStyle("button")}
            color={C.onDark}
          />
        </div>
      ))}
    </div>
  );
}

function Frames() {
  return (
    <div className="g-row" style={{ alignItems: "flex-start" }}>
      <div className="g-frame" data-frame="scroll">
        <ScrollScreen
          title={t("set.sT")}
          lead={t("set.killS")}
          onBack={noop}
          right={<TextLink label={t("done")} onPress={noop} />}
          bottom={<Button label={t("done")} onPress={noop} />}
        >
          <Group inset={36}>
            {(
              ["set.kill", "set.lan", "set.auto", "set.recon", "set.alert", "set.apps"] as const
            ).map((k) => (
              <Row key={k} icon="settings" title={t(k)} onPress={noop} />
            ))}
          </Group>
        </ScrollScreen>
      </div>
      <div className="g-frame" data-frame="screen">
        <Screen safeBottom>
          <Heading v="displayL">{t("start.kT")}</Heading>
          <Txt v="lead" color={C.onDark2} style={{ marginTop: 12 }}>
            {t("start.kB")}
          </Txt>
        </Screen>
      </div>
    </div>
  );
}

function Arches() {
  const [state, setState] = useState<ArchState>("off");
  const next: Record<ArchState, ArchState> = {
    off: "busy",
    busy: "on",
    on: "error",
    error: "muted",
    muted: "off",
  };
  return (
    <>
      <div className="g-row">
        {STATES.map((s) => (
          <Item key={s} name={s}>
            <KestrunArch state={s} width={200} />
          </Item>
        ))}
      </div>
      <div className="g-row">
        <Item name={`pressable: ${state}`}>
          <KestrunArch
            state={state}
            width={230}
            floor={300}
            onPress={() => setState(next[state])}
            label={t("x.stateOff")}
          />
        </Item>
      </div>
    </>
  );
}

function Places() {
  return (
    <>
      <div className="g-row">
        {["fr-1", "my-1", "id-1", "soon"].map((d) =>
          [false, true].map((muted) => (
            <Item key={d + muted} name={`${d}${muted ? " muted" : ""}`}>
              <DestinationMark dest={d} width={32} muted={muted} />
            </Item>
          )),
        )}
      </div>
      <div className="g-row">
        {["fr-1", "my-1", "id-1"].map((d) =>
          [false, true].map((sel) => (
            <Item key={d + sel} name={`${d}${sel ? " selected" : ""}`}>
              <DestinationDoor dest={d} width={84} selected={sel} />
            </Item>
          )),
        )}
      </div>
    </>
  );
}

function Slots() {
  const [freeing, setFreeing] = useState(-1);
  return (
    <div className="g-row">
      {[0, 1, 2, 3].map((used) => (
        <Item key={used} name={`used ${used}`}>
          <DeviceSlots used={used} />
        </Item>
      ))}
      <Item name="used 3, freeing 1">
        <DeviceSlots used={3} freeing={1} />
      </Item>
      <Item name="size 14">
        <DeviceSlots used={2} size={14} />
      </Item>
      <Item name="press to free 2">
        <button
          type="button"
          aria-label={t("key.remove")}
          onClick={() => setFreeing(freeing === 2 ? -1 : 2)}
        >
          <DeviceSlots used={3} freeing={freeing} />
        </button>
      </Item>
    </div>
  );
}

function Mascots() {
  return (
    <>
      <div className="g-row">
        {MOODS.map((m) => (
          <Item key={m} name={m}>
            <Mascot mood={m} />
          </Item>
        ))}
      </div>
      <div className="g-row" style={{ background: C.lanternHover, padding: 12, borderRadius: 12 }}>
        {MOODS.map((m) => (
          <Mascot key={m} mood={m} width={64} onLight />
        ))}
      </div>
      <div className="g-row">
        {MOODS.map((m) => (
          <Item key={m} name={`${m} 40`}>
            <Mascot mood={m} width={40} />
          </Item>
        ))}
      </div>
    </>
  );
}

const isState = (s: string | null): s is ArchState => STATES.includes(s as ArchState);

export function Gallery({ only, state }: { only: string | null; state?: string | null }) {
  const reduced = useReducedMotion();
  // One arch alone, for measuring what its motion costs.
  if (only === "solo")
    return (
      <main
        className="g-page"
        data-section="solo"
        style={{ alignItems: "center", paddingTop: 120 }}
      >
        <KestrunArch state={isState(state ?? null) ? (state as ArchState) : "on"} />
      </main>
    );
  return (
    <main className="g-page" data-reduced={reduced}>
      <Section id="colours" only={only}>
        <div className="g-row">
          {Object.entries(C).map(([name, value]) => (
            <Item key={name} name={name}>
              <span className="g-swatch" data-colour={name} style={{ background: value }} />
            </Item>
          ))}
        </div>
      </Section>
      <Section id="type" only={only}>
        <Type />
      </Section>
      <Section id="icons" only={only}>
        <div className="g-row">
          {ICON_NAMES.map((name) => (
            <Item key={name} name={name}>
              <Icon name={name} />
            </Item>
          ))}
        </div>
      </Section>
      <Section id="buttons" only={only}>
        <Buttons />
      </Section>
      <Section id="switches" only={only}>
        <Switches />
      </Section>
      <Section id="rows" only={only}>
        <Rows />
      </Section>
      <Section id="chips" only={only}>
        <Chips />
      </Section>
      <Section id="notices" only={only}>
        <Notices />
      </Section>
      <Section id="fields" only={only}>
        <Fields />
      </Section>
      <Section id="fit" only={only}>
        <Fits />
      </Section>
      <Section id="frames" only={only}>
        <Frames />
      </Section>
      <Section id="arch" only={only}>
        <Arches />
      </Section>
      <Section id="places" only={only}>
        <Places />
      </Section>
      <Section id="slots" only={only}>
        <Slots />
      </Section>
      <Section id="mascot" only={only}>
        <Mascots />
        <div className="g-row">
          <Wordmark />
          <Wordmark size={26} mascot={28} />
        </div>
      </Section>
      <Section id="splash" only={only}>
        <div className="g-frame" style={LAYOUT_SIZES.phone}>
          <SplashStep />
        </div>
      </Section>
    </main>
  );
}
