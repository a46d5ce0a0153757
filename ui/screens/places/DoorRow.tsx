// The three doors on one floor: a radio group with marks, signal bars and the sliding selection bar.
import { useEffect, useRef } from "react";
import {
  cityName,
  destName,
  EXITS,
  fastestKnownId,
  msLabel,
  probe,
  shownPlaceId,
  signalBars,
  t,
  useAppState,
  useLang,
  type PlaceId,
} from "../../logic";
import { DestinationDoor, doorHeight } from "../../drawings";
import {
  C,
  DUR,
  EASE,
  Icon,
  Tag,
  Txt,
  useReducedMotion,
  typeStyle,
  SwitchRow,
  Group,
} from "../../theme";
import { choose } from "../../logic";
import { useMeasure } from "../../layout";

/** The first part of a "A · B" text: "Auto" of "Auto · fastest". */
export const firstPart = (text: string): string => (text.split("\u00b7")[0] ?? text).trim();

export function Signal({ ms, color = C.onDark2 }: { ms: number | undefined; color?: string }) {
  const lit = signalBars(ms);
  return (
    <svg width={13} height={12} viewBox="0 0 13 12" aria-hidden="true" data-lit={lit}>
      {[6, 9, 12].map((h, i) => (
        <rect
          key={h}
          x={i * 5}
          y={12 - h}
          width={3}
          height={h}
          rx={1}
          fill={i < lit ? color : C.borderDark2}
        />
      ))}
    </svg>
  );
}

export interface DoorRowProps {
  selected: PlaceId | null;
  auto: boolean;
  onSelect: (id: PlaceId) => void;
  doorWidth?: number;
  gap?: number;
}

export function DoorRow({ selected, auto, onSelect, doorWidth, gap = 12 }: DoorRowProps) {
  const { script } = useLang();
  const box = useRef<HTMLDivElement>(null);
  const { width: W } = useMeasure(box);
  const latency = useAppState((s) => s.latency);
  const probing = useAppState((s) => s.probing);
  const probed = useAppState((s) => s.probed);
  const maintenance = useAppState((s) => s.maintenance);
  const fastestId = fastestKnownId({ latency, maintenance });
  const reduced = useReducedMotion();
  const col = (W - gap * 2) / 3;
  const D = doorWidth ?? Math.min(col - 14, 132);
  const index = EXITS.findIndex((e) => e.id === selected);
  const bar = useRef<HTMLDivElement>(null);
  const placed = useRef(false);
  const barLeft = index * (col + gap) + col / 2 - 14;
  useEffect(() => {
    const el = bar.current;
    if (!el || W <= 0 || index < 0) return;
    const to = `translateX(${barLeft}px)`;
    const from = el.style.transform;
    el.style.transform = to;
    if (placed.current && !reduced && from && from !== to && typeof el.animate === "function")
      el.animate([{ transform: from }, { transform: to }], {
        duration: DUR.ui,
        easing: EASE.inOut,
      });
    placed.current = true;
  }, [barLeft, W, index, reduced]);
  return (
    <div ref={box} className="k-door-row" role="radiogroup" aria-label={t("con.pT")}>
      {W > 0 && (
        <div className="k-door-cols" style={{ gap }}>
          {EXITS.map((place) => {
            const isSel = place.id === selected;
            const down = maintenance.includes(place.id);
            const ms = latency[place.id];
            const label = msLabel({ latency, probing, probed }, place.id);
            const name = destName(place.id);
            const city = cityName(place.id);
            const mark =
              isSel && auto ? (
                <Tag label={firstPart(t("auto"))} tone="lantern" />
              ) : place.id === fastestId ? (
                <Tag label={t("fast")} tone="success" />
              ) : null;
            return (
              <button
                key={place.id}
                type="button"
                role="radio"
                aria-checked={isSel}
                aria-label={`${name}, ${down ? t("con.mT", { place: city }) : label}`}
                className="k-door-col"
                style={{ width: col }}
                data-place={place.id}
                onClick={() => onSelect(place.id)}
              >
                <span className="k-door-col-inner">
                  <span className="k-door-mark" style={{ opacity: down ? 0.5 : 1 }}>
                    {mark}
                  </span>
                  <span style={{ marginTop: 6, opacity: down ? 0.5 : 1 }}>
                    <DestinationDoor dest={place.code} width={D} selected={isSel} />
                  </span>
                  <span
                    className="k-door-floor"
                    style={{ left: -gap / 2, right: -gap / 2, top: 22 + 6 + doorHeight(D) - 1 }}
                  />
                  <Txt v="title" size={17} className="k-one-line" style={{ marginTop: 12 }}>
                    {name}
                  </Txt>
                  <Txt v="caption" color={C.onDark3} className="k-one-line">
                    {city}
                  </Txt>
                  <span className="k-door-ms">
                    {down ? (
                      <>
                        <Icon name="alert" size={14} color={C.lantern} />
                        <span style={{ ...typeStyle("caption", script), color: C.lantern }}>
                          {t("x.stateError")}
                        </span>
                      </>
                    ) : (
                      <>
                        <Signal ms={ms} />
                        <span
                          className="k-two-lines"
                          style={{ ...typeStyle("caption", script), color: C.onDark2 }}
                        >
                          {label}
                        </span>
                      </>
                    )}
                  </span>
                </span>
              </button>
            );
          })}
        </div>
      )}
      <div
        ref={bar}
        className="k-door-bar"
        data-testid="selection-bar"
        style={{
          top: 22 + 6 + doorHeight(D) - 1,
          visibility: W > 0 && index >= 0 ? "visible" : "hidden",
        }}
      />
    </div>
  );
}

/** Auto on picks the fastest; off keeps the place shown now. */
export function AutoSwitch() {
  useLang();
  const fastest = useAppState((s) => s.fastest);
  const shown = useAppState(shownPlaceId);
  return (
    <Group>
      <SwitchRow
        icon="bolt"
        title={t("auto")}
        subtitle={t("autoSub")}
        value={fastest}
        onChange={(on) => void choose(on ? { fastestPick: true } : { id: shown })}
      />
    </Group>
  );
}

/** The Auto switch over the door row; probes when shown. */
export function PlacePicker({ doorWidth }: { doorWidth: number }) {
  useLang();
  useEffect(() => void probe(), []);
  const fastest = useAppState((s) => s.fastest);
  const shown = useAppState(shownPlaceId);
  return (
    <div className="k-place-picker">
      <AutoSwitch />
      <div style={{ marginTop: 24 }}>
        <DoorRow
          selected={shown}
          auto={fastest}
          doorWidth={doorWidth}
          gap={16}
          onSelect={(id) => void choose({ id })}
        />
      </div>
    </div>
  );
}
