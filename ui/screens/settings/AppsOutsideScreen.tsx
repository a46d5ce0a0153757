// Apps outside the tunnel: on a computer every app goes through it, so there is nothing to choose.
import { goBackOr, PATHS } from "../../nav";
import { t, useLang } from "../../logic";
import { C, Notice, ScrollScreen, Txt } from "../../theme";

export function AppsOutsideScreen() {
  useLang();
  return (
    <ScrollScreen title={t("set.apT")} onBack={() => goBackOr(PATHS.settings)}>
      <Txt v="body" as="p" color={C.onDark2} style={{ marginTop: 12 }}>
        {t("x.iosSplitBody")}
      </Txt>
      <div style={{ marginTop: 24 }}>
        <Notice icon="info" tone="neutral" body={t("set.apNote")} />
      </div>
    </ScrollScreen>
  );
}
