// Language and about: the four languages, the version, the legal pages and the licences.
import { goBackOr, PATHS, useNavigation } from "../../nav";
import { Mascot } from "../../drawings";
import {
  COMPANY,
  LANG_NAMES,
  LANGS,
  openSupport,
  openWebsite,
  setLanguage,
  t,
  useLang,
} from "../../logic";
import { C, Group, Row, ScrollScreen, Txt } from "../../theme";
import { versionLine } from "./UpdatesScreen";

export function LanguageAboutScreen() {
  const { lang } = useLang();
  const { navigate } = useNavigation();
  return (
    <ScrollScreen title={t("set.lgT")} onBack={() => goBackOr(PATHS.settings)}>
      <div style={{ marginTop: 24 }} role="radiogroup" aria-label={t("set.lang")}>
        <Group title={t("set.lang")}>
          {LANGS.map((l) => (
            <Row
              key={l}
              title={LANG_NAMES[l]}
              trailing="check"
              selected={l === lang}
              minHeight={52}
              accessibilityRole="radio"
              onPress={() => void setLanguage(l)}
            />
          ))}
        </Group>
      </div>
      <div style={{ marginTop: 28 }}>
        <Group title={t("set.about")}>
          <Row icon="info" title={t("set.version")} value={versionLine()} trailing="none" />
          <Row
            icon="doc"
            title={t("set.privacy")}
            trailing="external"
            onPress={() => void openWebsite("privacy")}
          />
          <Row
            icon="doc"
            title={t("set.terms")}
            trailing="external"
            onPress={() => void openWebsite("terms")}
          />
          <Row icon="doc" title={t("x.licenses")} onPress={() => navigate(PATHS.licenses)} />
          <Row icon="chat" title={t("set.feedback")} onPress={openSupport} />
        </Group>
      </div>
      <div className="k-settings-company">
        <Mascot width={28} mood="asleep" />
        <Txt v="caption" color={C.appFaint}>
          {COMPANY}
        </Txt>
      </div>
    </ScrollScreen>
  );
}
