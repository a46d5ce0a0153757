// The Places tab: Auto, the three doors, and the destinations announced for later.
import { useEffect } from "react";
import { choose, probe, shownPlaceId, t, useAppState, useLang } from "../../logic";
import { DestinationMark } from "../../drawings";
import { Group, Row, ScrollScreen, Tag } from "../../theme";
import { useDeviceLayout } from "../../layout";
import { AutoSwitch, DoorRow, PlacePicker } from "./DoorRow";

const COMING = ["con.so0", "con.so1", "con.so2", "con.so3"] as const;

function ComingNext({
  minHeight,
  footer,
}: {
  minHeight: number;
  footer: "con.pNote" | "tab.pNote";
}) {
  return (
    <Group title={t("con.pSoon")} footer={t(footer)}>
      {COMING.map((key) => (
        <Row
          key={key}
          leading={<DestinationMark dest="soon" width={18} muted />}
          title={t(key)}
          trailing={<Tag label={t("con.soon")} tone="neutral" />}
          minHeight={minHeight}
        />
      ))}
    </Group>
  );
}

export function PlacesScreen() {
  useLang();
  useEffect(() => void probe(), []);
  const fastest = useAppState((s) => s.fastest);
  const shown = useAppState(shownPlaceId);
  return (
    <ScrollScreen title={t("con.pT")} lead={t("con.pS")}>
      <div style={{ marginTop: 20 }}>
        <AutoSwitch />
      </div>
      <div style={{ marginTop: 28 }}>
        <DoorRow selected={shown} auto={fastest} onSelect={(id) => void choose({ id })} />
      </div>
      <div style={{ marginTop: 36 }}>
        <ComingNext minHeight={50} footer="con.pNote" />
      </div>
    </ScrollScreen>
  );
}

export function TabletPlacesScreen() {
  useLang();
  const { landscape } = useDeviceLayout();
  const side = landscape ? 40 : 48;
  return (
    <ScrollScreen
      title={t("con.pT")}
      lead={t("con.pS")}
      titleSize="displayL"
      contentStyle={{ paddingLeft: side, paddingRight: side }}
    >
      <div style={{ marginTop: 28, maxWidth: 720 }}>
        <PlacePicker doorWidth={landscape ? 140 : 150} />
      </div>
      <div style={{ marginTop: 40, maxWidth: 720 }}>
        <ComingNext minHeight={52} footer="tab.pNote" />
      </div>
    </ScrollScreen>
  );
}
