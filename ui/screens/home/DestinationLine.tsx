// The line that names the place the tunnel goes to, with its city and measurement; it opens Places.
import { cityName, destName, msLabel, t, useAppState, useLang } from "../../logic";
import { DestinationMark } from "../../drawings";
import { C, Icon, Txt, typeStyle } from "../../theme";
import { firstPart } from "../places";
import { useEnter } from "./useEnter";

export function DestinationLine({ onPress, big }: { onPress: () => void; big?: boolean }) {
  const { script } = useLang();
  const exitId = useAppState((s) => s.exitId);
  const fastest = useAppState((s) => s.fastest);
  const latency = useAppState((s) => s.latency);
  const probing = useAppState((s) => s.probing);
  const probed = useAppState((s) => s.probed);
  const enter = useEnter("k-drop-in");
  const name = destName(exitId);
  const caption = [
    fastest ? firstPart(t("auto")) : "",
    cityName(exitId),
    msLabel({ latency, probing, probed }, exitId),
  ]
    .filter(Boolean)
    .join(" \u00b7 ");
  const label = `${t("con.destLabel")}, ${fastest ? t("con.destValue", { place: name }) : name}`;
  return (
    <button
      type="button"
      className="k-dest-line"
      aria-label={label}
      aria-description={t("con.pS")}
      onClick={onPress}
      style={{ minHeight: big ? 76 : 68 }}
    >
      <span key={`m${exitId}`} className={enter}>
        <DestinationMark dest={exitId.slice(0, 2)} width={big ? 30 : 26} />
      </span>
      <span key={`t${exitId}`} className={`k-dest-text${enter ? ` ${enter}` : ""}`}>
        <Txt v="label" size={11}>
          {t("con.destLabel")}
        </Txt>
        <Txt v="title" size={big ? 24 : 21} className="k-one-line" style={{ marginTop: 2 }}>
          {name}
        </Txt>
        <span
          className="k-one-line"
          style={{ ...typeStyle("caption", script), color: C.onDark3, display: "block" }}
        >
          {caption}
        </span>
      </span>
      <Icon name="chevronRight" size={20} color={C.onDark3} />
    </button>
  );
}
