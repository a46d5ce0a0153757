// The two ways between tabs: the bottom bar (phone, tablet portrait) and the side navigation.
import { useLayoutEffect, useRef, type CSSProperties } from "react";
import { deviceTotal, t, tCount, useAppState, useLang, type TextKey } from "../logic";
import { archRadius, DeviceSlots, Wordmark } from "../drawings";
import { C, DUR, EASE, Icon, Txt, typeStyle, useReducedMotion } from "../theme";
import type { IconName } from "../theme";
import { useMeasure } from "../layout";
import { selectTab, useActiveTab, type TabIndex } from "../nav";
import { KeyStatusChip } from "../screens/account";

export const TABS: readonly { icon: IconName; label: TextKey }[] = [
  { icon: "home", label: "tabHome" },
  { icon: "places", label: "tabPlaces" },
  { icon: "help", label: "tabHelp" },
  { icon: "account", label: "tabAccount" },
];

/** Left edge of the active-tab highlight in a bar of the given width. */
export function highlightLeft(index: number, barWidth: number, shapeWidth: number): number {
  const slot = barWidth / TABS.length;
  return index * slot + slot / 2 - shapeWidth / 2;
}

/** The four tab buttons, the active one lit; the bar and the side navigation differ in style only. */
function TabButtons(props: {
  active: number;
  className: (on: boolean) => string;
  iconSize: number;
  labelStyle: CSSProperties;
}) {
  return TABS.map((tab, i) => {
    const on = i === props.active;
    const color = on ? C.paper : C.onDark3;
    return (
      <button
        key={tab.icon}
        type="button"
        role="tab"
        aria-selected={on}
        className={props.className(on)}
        onClick={() => selectTab(i as TabIndex)}
      >
        <Icon name={tab.icon} size={props.iconSize} color={color} />
        <span style={{ ...props.labelStyle, color }}>{t(tab.label)}</span>
      </button>
    );
  });
}

export function BottomBar({ tablet }: { tablet: boolean }) {
  const { script } = useLang();
  const active = useActiveTab();
  const reduced = useReducedMotion();
  const bar = useRef<HTMLDivElement>(null);
  const shape = useRef<HTMLDivElement>(null);
  const placed = useRef(false);
  const { width } = useMeasure(bar);
  const [sw, sh] = tablet ? [64, 58] : [56, 52];
  const left = highlightLeft(active, width, sw);
  useLayoutEffect(() => {
    const el = shape.current;
    if (!el || width <= 0) return;
    const to = `translateX(${left}px)`;
    const from = el.style.transform;
    el.style.transform = to;
    if (placed.current && !reduced && from !== to && typeof el.animate === "function")
      el.animate([{ transform: from }, { transform: to }], {
        duration: DUR.ui,
        easing: EASE.inOut,
      });
    placed.current = true;
  }, [left, width, reduced]);
  return (
    <div ref={bar} className="k-tabbar" role="tablist">
      <div
        ref={shape}
        className="k-tab-highlight"
        data-testid="tab-highlight"
        style={{
          width: sw,
          height: sh,
          borderRadius: `${archRadius(sw)}px ${archRadius(sw)}px 0 0`,
          visibility: width > 0 ? "visible" : "hidden",
        }}
      />
      <TabButtons
        active={active}
        className={() => "k-tab"}
        iconSize={tablet ? 26 : 24}
        labelStyle={{ ...typeStyle("small", script, tablet ? 13.5 : 11.5), letterSpacing: 0.1 }}
      />
    </div>
  );
}

function SideKeyCard() {
  useLang();
  const total = useAppState(deviceTotal);
  return (
    <div className="k-side-key">
      <KeyStatusChip />
      <div className="k-side-devs">
        <DeviceSlots used={Math.min(total, 3)} size={14} />
        <Txt v="caption" color={C.onDark2}>
          {tCount("tab.devs", total, { n: total })}
        </Txt>
      </div>
    </div>
  );
}

export function SideNav() {
  const { script } = useLang();
  const active = useActiveTab();
  return (
    <nav className="k-sidenav" aria-label={t("tabHome")}>
      <div style={{ padding: "0 10px" }}>
        <Wordmark size={26} mascot={28} />
      </div>
      <div className="k-side-items" role="tablist" aria-orientation="vertical">
        <TabButtons
          active={active}
          className={(on) => `k-side-item${on ? " k-side-item--on" : ""}`}
          iconSize={24}
          labelStyle={typeStyle("bodyStrong", script, 17)}
        />
      </div>
      <span style={{ flex: 1 }} />
      <SideKeyCard />
    </nav>
  );
}
