// The three doors to choose the first place from, until the places area's door row takes over.
import { cityName, destName, EXITS, msLabel, t, useAppState } from "../../logic";
import { DestinationDoor } from "../../drawings";
import { C, compactLabel, Tag, Txt } from "../../theme";

export interface DoorRowProps {
  selected: string | null;
  auto: boolean;
  onSelect: (id: string) => void;
}

export function DoorRow({ selected, auto, onSelect }: DoorRowProps) {
  const state = useAppState((s) => s);
  return (
    <div className="k-doors" role="radiogroup">
      {EXITS.map((exit) => {
        const on = exit.id === selected;
        const label = msLabel(state, exit.id);
        return (
          <button
            key={exit.id}
            type="button"
            role="radio"
            aria-checked={on}
            aria-label={`${destName(exit.id)}, ${label}`}
            className="k-door-col"
            onClick={() => onSelect(exit.id)}
          >
            <span className="k-door-mark">
              {on && auto && <Tag tone="lantern" label={compactLabel(t("auto"))} />}
            </span>
            <DestinationDoor dest={exit.code} width={84} selected={on} />
            <span className="k-door-floor" />
            <Txt v="title" size={17} style={{ marginTop: 12 }}>
              {destName(exit.id)}
            </Txt>
            <Txt v="caption" color={C.onDark3}>
              {cityName(exit.id)}
            </Txt>
            <Txt v="caption" color={C.onDark2} style={{ marginTop: 6 }}>
              {label}
            </Txt>
          </button>
        );
      })}
    </div>
  );
}
