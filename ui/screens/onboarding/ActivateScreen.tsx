// The activation pages that follow a key: checking, refused, device limit, the helper's permission
// and the first destination.
import { useEffect } from "react";
import {
  activateKey,
  backToKeyEntry,
  checkMessage,
  chooseOnboardingExit,
  continueAfterPermission,
  copySupportAddress,
  EXITS,
  fastestKnownId,
  finishFirstDestination,
  maskedKey,
  probe,
  removeLimitSelectionAndContinue,
  resetSupport,
  selectLimitDevice,
  sendSupportMessage,
  SUPPORT_EMAIL,
  t,
  useAppState,
  useLang,
  useNotice,
  type Outcome,
} from "../../logic";
import { DeviceSlots, KestrunArch, Mascot } from "../../drawings";
import {
  Button,
  C,
  Group,
  Heading,
  Icon,
  Notice,
  R,
  Row,
  Screen,
  ScrollScreen,
  SwitchRow,
  TextLink,
  Txt,
  typeStyle,
  useReducedMotion,
} from "../../theme";
import { useWindowSize } from "../../layout";
import { DoorRow } from "../places";
import { deviceSubtitle } from "../account";
import { KeyField, KeyLabel } from "./StartScreen";

export function ActivateScreen() {
  const step = useAppState((s) => s.activateStep);
  useLang();
  switch (step) {
    case "checking":
      return <CheckingPage />;
    case "invalid":
      return <RefusedPage />;
    case "limit":
      return <LimitPage />;
    case "permission":
      return <PermissionPage />;
    case "firstDestination":
      return <FirstDestinationPage />;
    default:
      return null;
  }
}

function CheckingPage() {
  const { width } = useWindowSize();
  const masked = useAppState(maskedKey);
  return (
    <Screen padTop={0} safeBottom background={C.deep} style={{ alignItems: "center" }}>
      <div className="k-centre">
        <KestrunArch width={Math.min(210, 0.54 * width)} state="busy" floor={width} />
        <div className="k-headline k-headline--centre" aria-live="polite" style={{ marginTop: 40 }}>
          <div className="k-headline-eyebrow">
            <span className="k-headline-dot" style={{ background: C.lantern }} />
            <Txt v="label">{t("x.stateBusy")}</Txt>
          </div>
          <Heading v="displayM" center style={{ marginTop: 10 }}>
            {t("act.vT")}
          </Heading>
          <Txt v="body" color={C.onDark2} center style={{ marginTop: 8, maxWidth: 440 }}>
            {t("act.vB")}
          </Txt>
        </div>
        <span
          data-testid="masked-key"
          style={{ ...typeStyle("key", "latin"), color: C.onDark2, marginTop: 18 }}
        >
          {masked}
        </span>
      </div>
      <div className="k-checking-note" style={{ marginBottom: 8 }}>
        <Icon name="lock" size={16} color={C.appFaint} />
        <Txt v="caption" color={C.appFaint}>
          {t("act.vNote")}
        </Txt>
      </div>
    </Screen>
  );
}

/** Where the key-refused page offers its tip: the key itself looked wrong. */
export function showsKeyTip(failure: Outcome | null): boolean {
  return failure === null || failure === "unknown" || failure === "badFormat";
}

/** The support address to copy when no mail program took the message. */
function MailFallback() {
  const unavailable = useAppState((s) => s.supportMailUnavailable);
  if (!unavailable) return null;
  return (
    <div className="k-col" style={{ gap: 2 }}>
      <Txt v="small" color={C.onDark2}>
        {t("help.ctNoMail", { email: SUPPORT_EMAIL })}
      </Txt>
      <TextLink label={t("help.ctCopy")} icon="copy" onPress={() => void copySupportAddress()} />
    </div>
  );
}

function RefusedPage() {
  const failure = useAppState((s) => s.activateFailure);
  const busy = useAppState((s) => s.keyBusy);
  const reduced = useReducedMotion();
  useEffect(resetSupport, []);
  const message = checkMessage(failure) || t("act.iMsg");
  return (
    <ScrollScreen title={t("act.kT")} titleSize="displayL" onBack={backToKeyEntry}>
      <div className="k-refused-row" style={{ marginTop: 24 }}>
        <Mascot width={56} mood="worried" />
        <Txt
          v="bodyStrong"
          color={C.errorSoft}
          className={reduced ? undefined : "k-anim-message"}
          style={{ flex: 1 }}
        >
          <span role="alert">{message}</span>
        </Txt>
      </div>
      <div className="k-col" style={{ marginTop: 20, gap: 10 }}>
        <KeyLabel htmlFor="k-key-field-again" text="act.kLabel" />
        <KeyField error />
      </div>
      <div className="k-col" style={{ marginTop: 16, gap: 10 }}>
        <Button
          label={t("act.retry")}
          busy={busy}
          disabled={busy}
          onPress={() => void activateKey()}
        />
        <Button
          kind="secondary"
          label={t("act.help")}
          onPress={() => void sendSupportMessage(t("help.tp1"), "", false)}
        />
        <MailFallback />
      </div>
      <div style={{ flex: "1 0 28px" }} />
      {showsKeyTip(failure) && (
        <Notice icon="info" tone="neutral" title={t("act.iTipT")} body={t("act.iTipB")} />
      )}
    </ScrollScreen>
  );
}

function LimitRing({ selected }: { selected: boolean }) {
  return (
    <span
      className="k-ring"
      aria-hidden="true"
      style={{ borderColor: selected ? C.errorSoft : C.borderNoteApp }}
    >
      {selected && <span style={{ background: C.errorSoft }} />}
    </span>
  );
}

function LimitPage() {
  const devices = useAppState((s) => s.limitDevices);
  const selection = useAppState((s) => s.limitSelection);
  const busy = useAppState((s) => s.keyBusy);
  useEffect(resetSupport, []);
  const freeing = devices.findIndex((d) => d.id === selection);
  return (
    <ScrollScreen title={t("act.lT")} titleSize="displayM" onBack={backToKeyEntry}>
      <div className="k-limit-row" style={{ marginTop: 20 }}>
        <DeviceSlots used={3} size={30} freeing={freeing} />
        <Txt v="body" color={C.onDark2} style={{ flex: 1 }}>
          {t("act.lB")}
        </Txt>
      </div>
      {devices.length === 0 ? (
        <div className="k-col" style={{ marginTop: 28, gap: 16 }}>
          <Notice icon="info" tone="neutral" body={t("act.lWeb")} />
          <Button
            label={t("act.retry")}
            busy={busy}
            disabled={busy}
            onPress={() => void activateKey()}
          />
        </div>
      ) : (
        <>
          <div role="radiogroup" aria-label={t("act.lT")} style={{ marginTop: 28 }}>
            <Group>
              {devices.map((d) => {
                const selected = d.id === selection;
                return (
                  <Row
                    key={d.id}
                    leading={<LimitRing selected={selected} />}
                    icon="phone"
                    title={d.name || t("ph")}
                    subtitle={deviceSubtitle(d)}
                    trailing={
                      selected ? (
                        <Txt v="caption" color={C.errorSoft}>
                          {t("key.remove")}
                        </Txt>
                      ) : (
                        "none"
                      )
                    }
                    accessibilityRole="radio"
                    selected={selected}
                    onPress={() => selectLimitDevice(d.id)}
                  />
                );
              })}
            </Group>
          </div>
          <Button
            label={t("act.lBtn")}
            busy={busy}
            disabled={busy || selection === null}
            onPress={() => void removeLimitSelectionAndContinue()}
            style={{ marginTop: 20 }}
          />
        </>
      )}
      <div style={{ marginTop: 12 }}>
        <MailFallback />
      </div>
      <div style={{ flex: "1 0 28px" }} />
      <Group>
        <Row
          icon="briefcase"
          title={t("act.lBizT")}
          subtitle={t("act.lBizB")}
          onPress={() => void sendSupportMessage(t("act.lBizBtn"), "", false)}
        />
      </Group>
    </ScrollScreen>
  );
}

function PermissionPage() {
  const { width } = useWindowSize();
  const notice = useNotice();
  const reduced = useReducedMotion();
  return (
    <Screen padTop={0} safeBottom>
      <div className="k-centre k-centre--left">
        <div className="k-permission-arch">
          <KestrunArch
            width={Math.min(150, 0.38 * width)}
            state="off"
            mood="awake"
            floor={2 * width}
          />
        </div>
        <Heading v="displayL" style={{ marginTop: 32 }}>
          {t("act.pT")}
        </Heading>
        <Txt v="body" color={C.onDark2} style={{ marginTop: 10 }}>
          {t("act.pB")}
        </Txt>
        <div
          className={`k-sysdialog${reduced ? "" : " k-anim-dialog"}`}
          role="img"
          aria-label={`${t("act.pEx")}. ${t("act.pDlg")}`}
          style={{ borderRadius: R.control + 2, background: C.systemDialogBg, marginTop: 24 }}
        >
          <Txt v="caption" size={11} color={C.appFaint}>
            {t("act.pEx")}
          </Txt>
          <Txt v="bodyStrong" color={C.harbour}>
            {t("act.pDlg")}
          </Txt>
          <div className="k-sysdialog-buttons">
            <Txt v="bodyStrong" color={C.appFaint}>
              {t("act.pDeny")}
            </Txt>
            <Txt
              v="bodyStrong"
              color={C.linkBlue}
              className="k-sysdialog-allow"
              style={{ border: `2px solid ${C.lantern}` }}
            >
              {t("act.pAllow")}
            </Txt>
          </div>
        </div>
        {notice && (
          <div style={{ marginTop: 16, alignSelf: "stretch" }}>
            <Notice tone="error" body={notice} live />
          </div>
        )}
      </div>
      <Button large label={t("act.pBtn")} onPress={() => void continueAfterPermission()} />
    </Screen>
  );
}

function FirstDestinationPage() {
  const chosen = useAppState((s) => s.onboardingExitId);
  const fastest = useAppState(fastestKnownId);
  useEffect(() => {
    void probe();
  }, []);
  const shown = chosen ?? fastest;
  const auto = chosen === null;
  return (
    <ScrollScreen
      title={t("act.dT")}
      lead={t("act.dB")}
      titleSize="displayL"
      bottom={
        <div className="k-col" style={{ gap: 10 }}>
          <Txt v="caption" color={C.onDark3}>
            {t("act.dNote")}
          </Txt>
          <Button large label={t("act.connect")} onPress={() => void finishFirstDestination()} />
        </div>
      }
    >
      <div style={{ marginTop: 24 }}>
        <Group>
          <SwitchRow
            icon="bolt"
            title={t("auto")}
            subtitle={t("autoSub")}
            value={auto}
            onChange={(on) =>
              void chooseOnboardingExit(on ? null : (shown ?? EXITS[0]?.id ?? null))
            }
          />
        </Group>
      </div>
      <div style={{ marginTop: 28 }}>
        <DoorRow selected={shown} auto={auto} onSelect={(id) => void chooseOnboardingExit(id)} />
      </div>
    </ScrollScreen>
  );
}
