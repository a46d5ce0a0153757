// The help list: search, the articles that match, and the way to write to us.
import { helpPath, useNavigation } from "../../nav";
import { Mascot } from "../../drawings";
import {
  helpArticles,
  probe,
  resetSupport,
  setHelpQuery,
  t,
  useAppState,
  useLang,
} from "../../logic";
import { C, Field, Group, Icon, Press, Row, ScrollScreen, Txt } from "../../theme";

/** Opening an article or the contact page starts from a clean support state. */
export function useOpenHelp(): (id: string) => void {
  const { navigate } = useNavigation();
  return (id) => {
    resetSupport();
    if (id === "diag") void probe();
    navigate(helpPath(id));
  };
}

function SearchField() {
  const query = useAppState((s) => s.helpQuery);
  return (
    <div className="k-help-search">
      <Field
        type="search"
        enterKeyHint="search"
        value={query}
        placeholder={t("help.search")}
        aria-label={t("help.search")}
        onChange={(e) => setHelpQuery(e.currentTarget.value)}
      />
      <span className="k-help-search-icon">
        <Icon name="search" size={18} color={C.onDark3} />
      </span>
    </div>
  );
}

export function HelpListScreen() {
  useLang();
  const query = useAppState((s) => s.helpQuery);
  const open = useOpenHelp();
  const articles = helpArticles(query);
  return (
    <ScrollScreen title={t("help.hT")}>
      <div style={{ marginTop: 18 }}>
        <SearchField />
      </div>
      <div style={{ marginTop: 22 }}>
        <Group inset={36}>
          {articles.map((a) => (
            <Row
              key={a.id}
              icon={a.icon}
              title={t(a.titleKey)}
              subtitle={t(a.subtitleKey)}
              onPress={() => open(a.id)}
            />
          ))}
        </Group>
      </div>
      <div className="k-help-spacer" />
      <Press scale={0.98} className="k-help-contact" onPress={() => open("contact")}>
        <Mascot width={52} />
        <span className="k-help-contact-text">
          <Txt v="displayS">{t("help.hContact")}</Txt>
          <Txt v="small" color={C.onDark2}>
            {t("help.hContactS")}
          </Txt>
        </span>
        <Icon name="arrowRight" size={22} color={C.onDark2} />
      </Press>
    </ScrollScreen>
  );
}
