// The open-source components the build ships, each opening its source page.
import components from "virtual:kestrun-licences";
import { goBackOr, PATHS } from "../../nav";
import { openSourcePage, t, useLang } from "../../logic";
import { C, Group, Row, ScrollScreen, Txt } from "../../theme";

// The engine carries every tunnel protocol; everything else is part of the app.
const ENGINE_USE = "WireGuard / Hysteria2 / Reality";

export function LicensesScreen() {
  useLang();
  return (
    <ScrollScreen title={t("x.licenses")} onBack={() => goBackOr(PATHS.language)}>
      <Txt v="caption" as="p" color={C.onDark2} style={{ marginTop: 16 }}>
        {t("x.licensesIntro")}
      </Txt>
      <div style={{ marginTop: 20 }}>
        <Group>
          {components.map((c) => (
            <Row
              key={c.name}
              title={`${c.name} v${c.version}`}
              subtitle={`${c.licence} \u00b7 ${c.use === "engine" ? ENGINE_USE : t("tab.badgeApp")}`}
              trailing="external"
              onPress={() => void openSourcePage(c.url)}
            />
          ))}
        </Group>
      </div>
    </ScrollScreen>
  );
}
