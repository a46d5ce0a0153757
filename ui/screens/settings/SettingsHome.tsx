// The settings list: every switch applies and saves at once.
import { useState } from "react";
import { goBackOr, PATHS, useNavigation } from "../../nav";
import {
  IS_DESKTOP,
  PROXY_PROTOCOLS,
  protocolName,
  setAllowLan,
  setAutoConnect,
  setAutoReconnect,
  setKillSwitch,
  setNotifyReconnect,
  setOpenAtLogin,
  setProtocol,
  signOut,
  t,
  useAppState,
  useLang,
  type Protocol,
  type TextKey,
} from "../../logic";
import { ConfirmDialog, Group, Row, ScrollScreen, SwitchRow } from "../../theme";

const PROTOCOL_TEXT: Record<Protocol, TextKey> = {
  wireguard: "x.protoWgS",
  hysteria2: "x.protoHy2S",
  reality: "x.protoRealityS",
};

export const PROTOCOL_CHOICES: readonly Protocol[] = ["wireguard", ...PROXY_PROTOCOLS];

/** Text lines start under the row's text, past the 22 icon and its 14 gap. */
const TEXT_INSET = 36;

export function SettingsHome() {
  useLang();
  const { navigate } = useNavigation();
  const settings = useAppState((s) => s.settings);
  const openAtLogin = useAppState((s) => s.openAtLogin);
  const [asking, setAsking] = useState(false);
  return (
    <ScrollScreen title={t("set.sT")} onBack={() => goBackOr(PATHS.account)}>
      <div className="k-settings-groups">
        <div style={{ marginTop: 24 }}>
          <Group title={t("x.secProtection")} inset={TEXT_INSET}>
            <SwitchRow
              icon="shield"
              title={t("set.kill")}
              subtitle={t("set.killS")}
              value={settings.killSwitch}
              onChange={(on) => void setKillSwitch(on)}
            />
            <SwitchRow
              icon="wifi"
              title={t("set.lan")}
              subtitle={t("set.lanS")}
              value={settings.allowLan}
              onChange={(on) => void setAllowLan(on)}
            />
          </Group>
        </div>
        {PROXY_PROTOCOLS.length > 0 && (
          <div style={{ marginTop: 28 }} role="radiogroup" aria-label={t("x.secProtocol")}>
            <Group title={t("x.secProtocol")}>
              {PROTOCOL_CHOICES.map((p) => (
                <Row
                  key={p}
                  title={protocolName(p)}
                  subtitle={t(PROTOCOL_TEXT[p])}
                  trailing="check"
                  selected={settings.protocol === p}
                  accessibilityRole="radio"
                  onPress={() => void setProtocol(p)}
                />
              ))}
            </Group>
          </div>
        )}
        <div style={{ marginTop: 28 }}>
          <Group title={t("x.secConnection")} inset={TEXT_INSET}>
            <SwitchRow
              icon="bolt"
              title={t("set.auto")}
              subtitle={t("set.autoS")}
              value={settings.autoConnect}
              onChange={(on) => void setAutoConnect(on)}
            />
            <SwitchRow
              icon="refresh"
              title={t("set.recon")}
              subtitle={t("set.reconS")}
              value={settings.autoReconnect}
              onChange={(on) => void setAutoReconnect(on)}
            />
            <SwitchRow
              icon="bell"
              title={t("set.alert")}
              subtitle={t("set.alertS")}
              value={settings.notifyReconnect}
              onChange={(on) => void setNotifyReconnect(on)}
            />
            {IS_DESKTOP && openAtLogin !== null && (
              <SwitchRow
                icon="bolt"
                title={t("x.openAtLogin")}
                subtitle={t("x.openAtLoginS")}
                value={openAtLogin}
                onChange={(on) => void setOpenAtLogin(on)}
              />
            )}
          </Group>
        </div>
        <div style={{ marginTop: 28 }}>
          <Group title={t("x.secApps")}>
            <Row
              icon="grid"
              title={t("set.apps")}
              subtitle={t("x.iosSplit")}
              onPress={() => navigate(PATHS.apps)}
            />
          </Group>
        </div>
        <div style={{ marginTop: 28 }}>
          <Group title={t("x.secGeneral")}>
            <Row
              icon="globe"
              title={t("set.lgT")}
              subtitle={`${t("set.lang")} \u00b7 ${t("set.about")}`}
              onPress={() => navigate(PATHS.language)}
            />
          </Group>
        </div>
        <div style={{ marginTop: 36 }}>
          <Group>
            <Row
              icon="close"
              destructive
              title={t("x.removeKey")}
              subtitle={t("x.removeKeyS")}
              trailing="none"
              onPress={() => setAsking(true)}
            />
          </Group>
        </div>
      </div>
      <ConfirmDialog
        open={asking}
        title={t("x.removeKeyConfirm")}
        body={t("x.removeKeyBody")}
        cancelLabel={t("cancel")}
        confirmLabel={t("key.remove")}
        destructive
        onCancel={() => setAsking(false)}
        onConfirm={() => {
          setAsking(false);
          void signOut();
        }}
      />
    </ScrollScreen>
  );
}
