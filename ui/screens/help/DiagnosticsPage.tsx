// Diagnostics: six checks of the current state, and the report to send.
import { goBackOr, PATHS } from "../../nav";
import { Mascot } from "../../drawings";
import {
  currentDiagnosticReport,
  diagnosticChecks,
  sendSupportMessage,
  t,
  useAppState,
  useLang,
} from "../../logic";
import { Button, C, Group, Icon, Row, ScrollScreen, Txt } from "../../theme";
import { MailFallback } from "./MailFallback";

export function DiagnosticsPage() {
  useLang();
  const state = useAppState((s) => s);
  const checks = diagnosticChecks(state);
  const ok = checks.filter((c) => c.ok).length;
  const allOk = ok === checks.length;
  return (
    <ScrollScreen
      title={t("help.a4")}
      onBack={() => goBackOr(PATHS.help)}
      bottom={
        <div className="k-help-bottom">
          <Button
            label={state.supportSent ? t("done") : t("help.dgSend")}
            disabled={state.supportSent}
            onPress={() => void sendSupportMessage(t("help.a4"), currentDiagnosticReport(), false)}
          />
          {state.supportMailUnavailable && <MailFallback />}
          <Txt v="caption" color={C.onDark3}>
            {t("help.dgPriv")}
          </Txt>
        </div>
      }
    >
      <div className="k-help-summary" role="status" aria-live="polite">
        <Mascot width={52} mood={allOk ? "happy" : "worried"} />
        <span className="k-help-summary-text">
          <Txt v="label" color={allOk ? C.successBright : C.errorSoft}>
            {`${ok} / ${checks.length}`}
          </Txt>
          <Txt v="displayS" style={{ marginTop: 4 }}>
            {t(allOk ? "help.dgOk" : "help.dgBad")}
          </Txt>
        </span>
      </div>
      <div style={{ marginTop: 24 }}>
        <Group inset={38}>
          {checks.map((c) => (
            <Row
              key={c.labelKey}
              leading={
                <span
                  className="k-diag-badge"
                  data-ok={c.ok}
                  style={{ background: c.ok ? C.successBgSoft : C.errorBgSoft }}
                >
                  {c.ok ? (
                    <Icon name="check" size={14} stroke={3} color={C.successBright} />
                  ) : (
                    <Icon name="close" size={14} stroke={3} color={C.errorSoft} />
                  )}
                </span>
              }
              title={t(c.labelKey)}
              value={c.detail || undefined}
              trailing="none"
              minHeight={54}
              accessibilityLabel={`${t(c.labelKey)}: ${t(c.ok ? "x.stateOn" : "x.stateError")}${
                c.detail ? `, ${c.detail}` : ""
              }`}
            />
          ))}
        </Group>
      </div>
    </ScrollScreen>
  );
}
