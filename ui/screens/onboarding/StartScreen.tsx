// The start pages: three welcome pages and the key entry.
import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import {
  activateKey,
  openWebsite,
  pasteKey,
  setKeyField,
  startBack,
  startNext,
  startSkip,
  t,
  useAppState,
  useLang,
  type StartStep,
  type TextKey,
} from "../../logic";
import { DestinationDoor, KestrunArch, Mascot } from "../../drawings";
import {
  Button,
  C,
  DUR,
  Field,
  Hairline,
  Heading,
  Screen,
  ScrollScreen,
  TextLink,
  Txt,
  typeStyle,
  useReducedMotion,
} from "../../theme";
import { useWindowSize } from "../../layout";
import { SplashStep } from "./SplashStep";
import {
  dragOpacity,
  followOffset,
  releaseResult,
  springFrames,
  takesOver,
  type SwipeResult,
} from "./swipe";

export const KEY_FIELD_MAX = 24;
export const KEY_PLACEHOLDER = "KST-XXXX-XXXX-XXXX";

const PAGES = {
  welcome1: { n: 1, title: "start.w1T", body: "start.w1B", button: "next" },
  welcome2: { n: 2, title: "start.w2T", body: "start.w2B", button: "next" },
  welcome3: { n: 3, title: "start.w3T", body: "start.w3B", button: "start.start" },
} as const;
type WelcomeStep = keyof typeof PAGES;

export function StartScreen() {
  const step = useAppState((s) => s.startStep);
  useLang();
  if (step === "splash") return <SplashStep />;
  if (step === "enterKey") return <KeyEntryPage />;
  return <WelcomePage step={step} />;
}

function WelcomeArt({ page, width }: { page: number; width: number }) {
  if (page === 1)
    return (
      <div className="k-welcome-mascots">
        <Mascot width={64} mood="awake" />
        <Mascot width={118} mood="happy" />
        <Mascot width={64} mood="awake" />
      </div>
    );
  if (page === 2) {
    const door = Math.min(96, (width - 40 - 32) / 3);
    return (
      <div className="k-welcome-doors">
        <DestinationDoor dest="fr" width={door - 10} />
        <DestinationDoor dest="my" width={door} selected />
        <DestinationDoor dest="id" width={door - 10} />
      </div>
    );
  }
  return (
    <div className="k-welcome-arch">
      <KestrunArch state="on" width={Math.min(200, 0.5 * width)} floor={2 * width} />
    </div>
  );
}

/** Follows a pointer drag on the swipe area and turns its release into next, back or nothing. */
function useSwipe(page: number, width: number, reduced: boolean) {
  const area = useRef<HTMLDivElement>(null);
  const drag = useRef<{
    id: number;
    x: number;
    y: number;
    on: boolean;
    lastX: number;
    lastT: number;
    speed: number;
  } | null>(null);

  const place = (dx: number): void => {
    const el = area.current;
    if (!el) return;
    el.getAnimations?.().forEach((a) => a.cancel());
    el.style.transform = dx === 0 ? "" : `translateX(${followOffset(dx, page)}px)`;
    el.style.opacity = dx === 0 ? "" : String(dragOpacity(dx, width));
  };

  const springBack = (dx: number): void => {
    const el = area.current;
    place(0);
    if (!el || reduced || dx === 0 || typeof el.animate !== "function") return;
    const frames = springFrames(followOffset(dx, page));
    el.animate(
      frames.map((x) => ({ transform: `translateX(${x}px)` })),
      { duration: (frames.length - 1) * 16, easing: "linear" },
    );
  };

  // A new page starts where it belongs.
  useEffect(() => place(0), [page]); // eslint-disable-line react-hooks/exhaustive-deps

  const finish = (result: SwipeResult, dx: number): void => {
    if (result === "next") startNext();
    else if (result === "back") startBack();
    else springBack(dx);
  };

  const handlers = {
    onPointerDown(e: ReactPointerEvent<HTMLDivElement>) {
      const now = e.timeStamp;
      drag.current = {
        id: e.pointerId,
        x: e.clientX,
        y: e.clientY,
        on: false,
        lastX: e.clientX,
        lastT: now,
        speed: 0,
      };
    },
    onPointerMove(e: ReactPointerEvent<HTMLDivElement>) {
      const d = drag.current;
      if (!d || d.id !== e.pointerId) return;
      const dx = e.clientX - d.x;
      if (!d.on && takesOver(dx, e.clientY - d.y)) {
        d.on = true;
        e.currentTarget.setPointerCapture?.(e.pointerId);
      }
      const dt = e.timeStamp - d.lastT;
      if (dt > 0) d.speed = (e.clientX - d.lastX) / dt;
      d.lastX = e.clientX;
      d.lastT = e.timeStamp;
      if (d.on && !reduced) place(dx);
    },
    onPointerUp(e: ReactPointerEvent<HTMLDivElement>) {
      const d = drag.current;
      drag.current = null;
      if (!d || !d.on) return;
      const dx = e.clientX - d.x;
      // A pointer that stopped before letting go has no speed left.
      const speed = e.timeStamp - d.lastT > 100 ? 0 : d.speed;
      finish(releaseResult(dx, speed, width, page), dx);
    },
    onPointerCancel(e: ReactPointerEvent<HTMLDivElement>) {
      const d = drag.current;
      drag.current = null;
      if (d?.on) springBack(e.clientX - d.x);
    },
  };
  return [area, handlers] as const;
}

function WelcomePage({ step }: { step: Exclude<StartStep, "splash" | "enterKey"> }) {
  const { n, title, body, button } = PAGES[step as WelcomeStep];
  const { width } = useWindowSize();
  const reduced = useReducedMotion();
  const [swipeArea, swipe] = useSwipe(n, width, reduced);

  // The arrow keys turn the pages as a swipe would.
  useEffect(() => {
    const onKey = (e: KeyboardEvent): void => {
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      if (e.key === "ArrowRight") startNext();
      else if (e.key === "ArrowLeft") startBack();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <Screen padTop={0} safeBottom>
      <div className="k-welcome-head">
        <Txt v="label">
          <span aria-hidden="true">{`0${n} / 03`}</span>
          <span className="k-sr">{`${n} / 3`}</span>
        </Txt>
        <TextLink label={t("start.skip")} color={C.onDark2} onPress={startSkip} />
      </div>
      <div ref={swipeArea} className="k-welcome-swipe" data-testid="welcome-swipe" {...swipe}>
        <div
          key={`art-${n}`}
          className={`k-welcome-art${reduced ? "" : " k-anim-art"}`}
          data-page={n}
          aria-hidden="true"
        >
          <WelcomeArt page={n} width={width} />
        </div>
        <div key={`text-${n}`} className={reduced ? undefined : "k-anim-text"}>
          <Heading v="displayL" style={{ marginTop: 32 }}>
            {t(title)}
          </Heading>
          <Txt v="lead" color={C.onDark2} style={{ marginTop: 12, maxWidth: 420 }}>
            {t(body)}
          </Txt>
        </div>
      </div>
      <div className="k-welcome-foot">
        <div className="k-welcome-bars" aria-hidden="true">
          {[1, 2, 3].map((i) => (
            <span
              key={i}
              data-current={i === n || undefined}
              style={{
                width: i === n ? 22 : 8,
                background: i <= n ? C.paper : C.borderDark2,
                transition: reduced ? "none" : `width ${DUR.ui}ms`,
              }}
            />
          ))}
        </div>
        <Button label={t(button)} icon="arrowRight" onPress={startNext} style={{ flex: 1 }} />
      </div>
    </Screen>
  );
}

/** The field's label, in the label style. */
export function KeyLabel({ htmlFor, text = "start.kLabel" }: { htmlFor: string; text?: TextKey }) {
  const { script } = useLang();
  return (
    <label htmlFor={htmlFor} style={{ ...typeStyle("label", script), color: C.onDark3 }}>
      {t(text)}
    </label>
  );
}

export function KeyField({ error }: { error?: boolean }) {
  const value = useAppState((s) => s.keyField);
  return (
    <Field
      keyField
      error={error}
      id={error ? "k-key-field-again" : "k-key-field"}
      value={value}
      maxLength={KEY_FIELD_MAX}
      placeholder={error ? undefined : KEY_PLACEHOLDER}
      aria-label={t("start.kLabel")}
      enterKeyHint="go"
      onChange={(e) => setKeyField(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") void activateKey();
      }}
    />
  );
}

function KeyEntryPage() {
  const field = useAppState((s) => s.keyField);
  const busy = useAppState((s) => s.keyBusy);
  return (
    <ScrollScreen
      title={t("start.kT")}
      lead={t("start.kB")}
      titleSize="displayL"
      onBack={startBack}
    >
      <div className="k-col" style={{ marginTop: 28, gap: 10 }}>
        <KeyLabel htmlFor="k-key-field" />
        <KeyField />
        <TextLink
          label={t("start.paste")}
          icon="copy"
          color={C.onDark2}
          onPress={() => void pasteKey()}
        />
      </div>
      <Button
        large
        label={t("start.activate")}
        busy={busy}
        disabled={busy || field.trim() === ""}
        onPress={() => void activateKey()}
        style={{ marginTop: 12 }}
      />
      <div style={{ flex: "1 0 40px" }} />
      <Hairline />
      <div className="k-col" style={{ marginTop: 20, gap: 8 }}>
        <Heading v="title" level={2}>
          {t("start.noKey")}
        </Heading>
        <Txt v="small" color={C.onDark2}>
          {t("start.noKeyB")}
        </Txt>
        <Button
          kind="secondary"
          label={t("start.getKey")}
          icon="external"
          onPress={() => void openWebsite("order")}
          style={{ marginTop: 8 }}
        />
        <Txt v="caption" color={C.onDark3}>
          {t("start.domain")}
        </Txt>
      </div>
    </ScrollScreen>
  );
}
