// Home and the screens that take its place when something needs the user.
import { useRef, useState } from "react";
import {
  checkMessage,
  connect,
  destFull,
  disconnect,
  dismissFirstConnection,
  homeVariant,
  openDiagnostics,
  openWebsite,
  refreshUsage,
  t,
  useAppState,
  useLang,
  useNotice,
} from "../../logic";
import { KestrunArch, kestrunGeometry } from "../../drawings";
import {
  Button,
  C,
  Group,
  Hairline,
  Icon,
  Notice,
  Row,
  Screen,
  TextLink,
  Txt,
  useReducedMotion,
} from "../../theme";
import { useDeviceLayout, useMeasure, useWindowSize } from "../../layout";
import { navigate, PATHS } from "../../nav";
import { PlacePicker } from "../places";
import { ConnectArch } from "./ConnectArch";
import { DestinationLine } from "./DestinationLine";
import { BannerItems, HomeBanners, useHomeBanners } from "./HomeBanners";
import { evenArchWidth, HomeFrame, HomeTopBar, useWholePixelFloor } from "./HomeFrame";
import { DOT, HomeHeadline, StateHeadline, WaitingLine } from "./HomeHeadline";
import { StatStrip } from "./StatStrip";

const toPlaces = () => navigate(PATHS.places);

export function HomeScreen() {
  const on = useAppState((s) => s.link === "on");
  const { count } = useHomeBanners();
  return (
    <HomeFrame
      notices={count > 0 ? <BannerItems /> : undefined}
      headline={<HomeHeadline />}
      arch={(w, floor) => <ConnectArch width={w} floor={floor} />}
      below={
        <>
          {on && <StatStrip />}
          {on && <Hairline />}
          <DestinationLine onPress={toPlaces} />
        </>
      }
    />
  );
}

export function ConnectErrorScreen() {
  useLang();
  const notice = useNotice();
  const exitId = useAppState((s) => s.exitId);
  return (
    <HomeFrame
      maxArch={190}
      headline={
        <StateHeadline
          eyebrow={t("x.stateError")}
          dot={DOT.error}
          title={t("con.eT")}
          subtitle={notice || t("con.eS")}
        />
      }
      arch={(w, floor) => <ConnectArch width={w} floor={floor} />}
      below={
        <>
          <Button
            label={t("con.eRetry", { place: destFull(exitId) })}
            icon="refresh"
            onPress={() => void connect()}
          />
          <div className="k-row-apart">
            <TextLink
              label={t("con.eSwitch")}
              color={C.onDark}
              icon="arrowRight"
              onPress={toPlaces}
            />
            <TextLink label={t("con.eDiag")} color={C.onDark2} onPress={openDiagnostics} />
          </div>
        </>
      }
    />
  );
}

export function OfflineScreen() {
  useLang();
  const announcement = useAppState((s) => s.announcement);
  return (
    <HomeFrame
      maxArch={190}
      notices={
        announcement ? (
          <Notice icon="bell" tone="neutral" title={t("help.anT")} body={announcement} />
        ) : undefined
      }
      headline={
        <StateHeadline
          eyebrow={t("x.stateOff")}
          dot={DOT.off}
          title={t("help.nT")}
          subtitle={t("help.nS")}
        />
      }
      arch={(w, floor) => <KestrunArch width={w} floor={floor} state="muted" />}
      below={<WaitingLine text={t("help.nWait")} />}
    />
  );
}

export function KeyExpiredScreen() {
  useLang();
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const recheck = async () => {
    setBusy(true);
    setMessage("");
    try {
      const outcome = await refreshUsage({ activate: true });
      setMessage(
        outcome === "ok"
          ? ""
          : outcome === "expired"
            ? t("x.noticeExpiredCta")
            : checkMessage(outcome),
      );
    } finally {
      setBusy(false);
    }
  };
  return (
    <HomeFrame
      maxArch={190}
      headline={
        <StateHeadline
          eyebrow={t("x.stateOff")}
          dot={DOT.error}
          title={t("key.exT")}
          subtitle={t("key.exS")}
        />
      }
      arch={(w, floor) => <KestrunArch width={w} floor={floor} state="muted" />}
      below={
        <>
          {message && <Notice icon="alert" tone="lantern" body={message} live />}
          <Button
            label={t("key.renew")}
            icon="external"
            onPress={() => void openWebsite("account")}
          />
          <Button
            label={t("key.exDone")}
            kind="secondary"
            busy={busy}
            disabled={busy}
            onPress={() => void recheck()}
          />
        </>
      }
    />
  );
}

export function FirstConnectionScreen() {
  useLang();
  const { width: winW, height: winH } = useWindowSize();
  const reduced = useReducedMotion();
  const exitId = useAppState((s) => s.exitId);
  const killSwitch = useAppState((s) => s.settings.killSwitch);
  const autoReconnect = useAppState((s) => s.settings.autoReconnect);
  const k = Math.min(200, 0.48 * winW);
  const g = kestrunGeometry(k);
  const portalH = g.legs + g.opening / 2;
  const points = [killSwitch && "con.fP1", autoReconnect && "con.fP2", "con.fP3"].filter(
    Boolean,
  ) as ("con.fP1" | "con.fP2" | "con.fP3")[];
  const enter = (delay: number) =>
    reduced ? {} : { className: "k-drop-in-slow", style: { animationDelay: `${delay}ms` } };
  return (
    <div className="k-first" style={{ background: C.deep }}>
      <Screen padTop={24} background={C.deep} safeBottom>
        <div
          className={reduced ? undefined : "k-fade-late"}
          style={{ display: "flex", justifyContent: "center", marginTop: 16 }}
        >
          <KestrunArch width={k} state="on" floor={winW} />
        </div>
        <div {...enter(700)}>
          <div style={{ marginTop: 36 }}>
            <StateHeadline
              eyebrow={t("x.stateOn")}
              dot={DOT.on}
              title={t("con.fT")}
              size="displayXL"
              subtitle={t("con.fS", { place: destFull(exitId) })}
            />
          </div>
        </div>
        <div {...enter(820)}>
          <div style={{ marginTop: 24 }}>
            <Group>
              {points.map((key) => (
                <Row
                  key={key}
                  leading={<Icon name="check" size={18} color={C.successBright} stroke={2.6} />}
                  title={t(key)}
                  trailing="none"
                  minHeight={46}
                />
              ))}
            </Group>
          </div>
        </div>
        <div style={{ flex: 1, minHeight: 24 }} />
        <div {...enter(940)}>
          <Button label={t("done")} large onPress={dismissFirstConnection} />
        </div>
      </Screen>
      {!reduced && (
        <div
          className="k-portal"
          aria-hidden="true"
          style={{
            width: g.opening,
            height: portalH,
            left: (winW - g.opening) / 2,
            top: 24 + 16 + (1.12 * k - portalH),
            borderRadius: `${g.opening / 2}px ${g.opening / 2}px 0 0`,
            ["--portal-scale" as string]: 1 + (2.6 * Math.max(winW, winH)) / g.opening,
          }}
        />
      )}
    </div>
  );
}

/**
 * The tablet arch area: the arch as large as the height allows, bottom centre. The window's height
 * is shared out first, so with banners on a short window the arch goes below 160 rather than push
 * the places off the screen.
 */
function TabletArch({ max, floor }: { max: number; floor: (w: number) => number }) {
  const area = useRef<HTMLDivElement>(null);
  const { height } = useMeasure(area);
  const shift = useWholePixelFloor(area, height);
  const w = height > 16 ? evenArchWidth(Math.min(max, (height - 16) / 1.12)) : 0;
  return (
    <div ref={area} className="k-arch-area" style={{ position: "relative", top: shift }}>
      {w > 0 && <ConnectArch width={w} floor={floor(w)} />}
    </div>
  );
}

function DisconnectButton() {
  useLang();
  const on = useAppState((s) => s.link === "on");
  return (
    <Button
      label={t("tab.disc")}
      kind="secondary"
      disabled={!on}
      onPress={() => void disconnect()}
      style={{ minWidth: 200 }}
    />
  );
}

export function TabletHomePortrait() {
  const { width: winW } = useWindowSize();
  const on = useAppState((s) => s.link === "on");
  return (
    <div className="k-home" style={{ paddingTop: 8, paddingLeft: 48, paddingRight: 48 }}>
      <HomeTopBar />
      <HomeBanners />
      <div style={{ marginTop: 28 }}>
        <HomeHeadline size="displayXL" />
      </div>
      <TabletArch max={320} floor={() => winW} />
      <div className="k-tablet-bottom">
        <div className="k-tablet-bottom-row">
          <div style={{ flex: 1, minWidth: 0 }}>{on && <StatStrip size={24} />}</div>
          <div style={{ width: 200, flexShrink: 0 }}>
            <DisconnectButton />
          </div>
        </div>
        <PlacePicker doorWidth={104} />
      </div>
    </div>
  );
}

export function TabletHomeLandscape() {
  useLang();
  const { width: winW } = useWindowSize();
  const on = useAppState((s) => s.link === "on");
  return (
    <div className="k-home-landscape">
      <div className="k-home-left">
        <HomeBanners top={0} />
        <div style={{ marginTop: 24 }}>
          <HomeHeadline size="displayL" />
        </div>
        <TabletArch max={290} floor={(w) => Math.max(w, winW - 248 - 380 - 80)} />
      </div>
      <div className="k-home-right">
        {on && <StatStrip size={20} />}
        <DisconnectButton />
        <Hairline />
        <Txt v="label">{t("con.pT")}</Txt>
        <PlacePicker doorWidth={88} />
      </div>
    </div>
  );
}

/** Path "/": the variant the state asks for, in the form of the layout class. */
export function HomeRoute() {
  const variant = useAppState(homeVariant);
  const { tablet, landscape } = useDeviceLayout();
  switch (variant) {
    case "expired":
      return <KeyExpiredScreen />;
    case "firstConnection":
      return <FirstConnectionScreen />;
    case "offline":
      return <OfflineScreen />;
    case "failed":
      return <ConnectErrorScreen />;
    default:
      if (!tablet) return <HomeScreen />;
      return landscape ? <TabletHomeLandscape /> : <TabletHomePortrait />;
  }
}
