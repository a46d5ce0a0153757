// The Account tab: the phone screens, the tablet list and the two-pane landscape view.
import { useEffect } from "react";
import {
  BUILD_NUMBER,
  hideKey,
  loadDevices,
  openWebsite,
  signOut,
  t,
  useAppState,
  useLang,
  VERSION_LABEL,
} from "../../logic";
import { Button, C, Group, Heading, Notice, R, Row, ScrollScreen, Txt } from "../../theme";
import { layoutFor } from "../../layout";
import { currentPath, goBackOr, navigate, PATHS, useRoute } from "../../nav";
import { AccountRows } from "./AccountRows";
import { DevicesBody } from "./DevicesBody";
import { KeyBox, KeyFacts, KeyTicket } from "./KeyViews";

/** Loads the device list when an account view opens. */
function useDevicesOnShow(): void {
  useEffect(() => {
    void loadDevices();
  }, []);
}

/** Whether the screen now shown, in the window's layout as it is now, shows the key. */
function keyOnScreen(): boolean {
  const path = currentPath();
  const { landscape } = layoutFor(window.innerWidth, window.innerHeight);
  return path === PATHS.key || (landscape && path === PATHS.account);
}

/**
 * Masks the key again when the view that shows it is left. A live switch of layout is no leaving:
 * the same screen's view in the new layout takes over with the key as the user left it.
 */
function useHideKeyOnLeave(shown = true): void {
  useEffect(() => {
    if (!shown) return;
    return () => {
      if (!keyOnScreen()) hideKey();
    };
  }, [shown]);
}

export function KeyAccountScreen() {
  useLang();
  useDevicesOnShow();
  return (
    <ScrollScreen title={t("key.aT")}>
      <div style={{ marginTop: 20 }}>
        <KeyTicket />
      </div>
      <div style={{ marginTop: 28 }}>
        <AccountRows />
      </div>
    </ScrollScreen>
  );
}

function BlockedNotice() {
  const show = useAppState((s) => s.quotaBlocked && !s.keyExpired);
  if (!show) return null;
  return (
    <div style={{ marginTop: 16 }}>
      <Notice tone="error" body={t("act.eBlocked")} />
    </div>
  );
}

export function KeyDetailsScreen() {
  useLang();
  useHideKeyOnLeave();
  return (
    <ScrollScreen
      title={t("key.kdT")}
      onBack={() => goBackOr(PATHS.account)}
      bottom={
        <div className="k-col" style={{ gap: 10 }}>
          <Button
            label={t("key.renew")}
            icon="external"
            onPress={() => void openWebsite("account")}
          />
          <Txt v="caption" color={C.onDark3}>
            {t("key.kdNote")}
          </Txt>
        </div>
      }
    >
      <div style={{ marginTop: 20 }}>
        <KeyBox />
      </div>
      <div style={{ marginTop: 28 }}>
        <KeyFacts />
      </div>
      <BlockedNotice />
    </ScrollScreen>
  );
}

export function DevicesScreen() {
  useLang();
  return (
    <ScrollScreen title={t("key.dvT")} onBack={() => goBackOr(PATHS.account)}>
      <DevicesBody />
    </ScrollScreen>
  );
}

export function TabletAccountList() {
  useLang();
  useDevicesOnShow();
  return (
    <ScrollScreen
      title={t("key.aT")}
      titleSize="displayL"
      contentStyle={{ paddingLeft: 48, paddingRight: 48 }}
    >
      <div style={{ marginTop: 24, maxWidth: 560 }}>
        <KeyTicket archWidth={150} />
      </div>
      <div style={{ marginTop: 32, maxWidth: 720 }}>
        <AccountRows tablet />
      </div>
    </ScrollScreen>
  );
}

function SelectedDot() {
  return <span className="k-pane-dot" style={{ background: C.lantern }} />;
}

export function TabletAccountPane({ pane }: { pane?: "key" | "devices" }) {
  useLang();
  useDevicesOnShow();
  const { path } = useRoute();
  const devicesPane = (pane ?? (path === PATHS.devices ? "devices" : "key")) === "devices";
  // Going over to the devices pane leaves the key pane as surely as leaving the view does.
  useHideKeyOnLeave(!devicesPane);
  return (
    <div className="k-pane-view">
      <div className="k-pane-left">
        <Heading v="displayM">{t("key.aT")}</Heading>
        <div style={{ marginTop: 20 }}>
          <Group>
            <Row
              title={t("key.rKey")}
              subtitle={t("key.rKeyS")}
              trailing={devicesPane ? "chevron" : <SelectedDot />}
              accessibilityRole="tab"
              selected={!devicesPane}
              onPress={() => navigate(PATHS.key)}
            />
            <Row
              title={t("key.rDev")}
              subtitle={t("key.rDevS")}
              trailing={devicesPane ? <SelectedDot /> : "chevron"}
              accessibilityRole="tab"
              selected={devicesPane}
              onPress={() => navigate(PATHS.devices)}
            />
            <Row
              title={t("key.rSet")}
              subtitle={t("tab.rSetS")}
              onPress={() => navigate(PATHS.settings)}
            />
            <Row
              title={t("tab.rAcc")}
              subtitle={t("tab.rAccS")}
              trailing="external"
              onPress={() => void openWebsite("account")}
            />
            <Row
              title={t("key.rUpd")}
              subtitle={t("tab.rUpdS", { v: VERSION_LABEL, b: BUILD_NUMBER })}
              onPress={() => navigate(PATHS.updates)}
            />
            <Row title={t("tab.rOut")} destructive trailing="none" onPress={() => void signOut()} />
          </Group>
        </div>
      </div>
      <section
        className="k-pane-right"
        aria-label={t(devicesPane ? "key.rDev" : "key.rKey")}
        style={{ borderRadius: R.panel, background: C.cardDark }}
      >
        <Heading v="displayS" level={2}>
          {t(devicesPane ? "key.rDev" : "key.rKey")}
        </Heading>
        {devicesPane ? (
          <DevicesBody thisLabel={t("tab.thisDev")} />
        ) : (
          <>
            <div style={{ marginTop: 22 }}>
              <KeyTicket archWidth={112} />
            </div>
            <div style={{ marginTop: 24 }}>
              <KeyBox size={22} />
            </div>
            <div style={{ marginTop: 20 }}>
              <KeyFacts />
            </div>
            <div style={{ flex: "1 1 auto" }} />
            <Txt v="caption" color={C.onDark3} style={{ marginTop: 20 }}>
              {t("tab.accNote")}
            </Txt>
          </>
        )}
      </section>
    </div>
  );
}
