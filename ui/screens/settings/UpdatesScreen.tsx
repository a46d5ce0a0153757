// Updates: where the app stands, the automatic check, and the one button that checks or installs.
import { goBackOr, PATHS } from "../../nav";
import { Mascot } from "../../drawings";
import {
  BUILD_NUMBER,
  checkUpdate,
  installUpdate,
  setAutoUpdate,
  t,
  useAppState,
  useLang,
  VERSION_LABEL,
} from "../../logic";
import { Button, C, Group, ScrollScreen, SwitchRow, Txt } from "../../theme";

export const versionLine = (): string => `${VERSION_LABEL} (${BUILD_NUMBER})`;

export function UpdatesScreen() {
  useLang();
  const autoUpdate = useAppState((s) => s.settings.autoUpdate);
  const checking = useAppState((s) => s.checkingUpdate);
  const statusKey = useAppState((s) => s.updateStatusKey);
  const offered = useAppState((s) => s.updateUrl !== null);
  const heading = offered
    ? t("x.updateReady")
    : statusKey === "x.updateCurrent"
      ? t("set.upOk")
      : "";
  const caption =
    statusKey !== "" && statusKey !== "x.updateReady" && statusKey !== "x.updateCurrent"
      ? t(statusKey)
      : "";
  const label = checking ? t("x.updateSearching") : offered ? t("x.updateInstall") : t("set.upNow");
  return (
    <ScrollScreen title={t("set.upT")} onBack={() => goBackOr(PATHS.account)}>
      <div className="k-settings-status" style={{ marginTop: 24 }}>
        <Mascot width={56} mood={offered ? "awake" : "happy"} />
        <div className="k-settings-status-text">
          {heading && (
            <Txt v="displayS" as="h2">
              {heading}
            </Txt>
          )}
          <Txt v="small" color={C.onDark2}>
            {`Kestrun ${versionLine()}`}
          </Txt>
        </div>
      </div>
      <div style={{ marginTop: 28 }}>
        <Group>
          <SwitchRow
            icon="refresh"
            title={t("set.upAuto")}
            subtitle={t("set.upAutoS")}
            value={autoUpdate}
            onChange={(on) => void setAutoUpdate(on)}
          />
        </Group>
      </div>
      <Button
        style={{ marginTop: 20 }}
        kind={offered ? "primary" : "secondary"}
        label={label}
        busy={checking}
        disabled={checking}
        onPress={() => void (offered ? installUpdate() : checkUpdate(true))}
      />
      <div role="status" aria-live="polite">
        {caption && (
          <Txt
            v="caption"
            color={offered ? C.lantern : C.onDark3}
            style={{ marginTop: 10 }}
            className="k-update-caption"
          >
            {caption}
          </Txt>
        )}
      </div>
    </ScrollScreen>
  );
}
