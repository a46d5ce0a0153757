// A help article: its steps or paragraphs, and whether it helped.
import type { CSSProperties } from "react";
import { goBackOr, PATHS, useNavigation } from "../../nav";
import { archRadius, Mascot } from "../../drawings";
import {
  articleSteps,
  articleTitleKey,
  hasArticleText,
  t,
  useLang,
  type ArticleStep,
} from "../../logic";
import { Button, C, ScrollScreen, Txt, useReducedMotion } from "../../theme";

const BADGE_W = 28;

function Step({
  step,
  index,
  last,
  still,
}: {
  step: ArticleStep;
  index: number;
  last: boolean;
  still: boolean;
}) {
  const motion: CSSProperties = still ? {} : { animationDelay: `${40 * index}ms` };
  return (
    <li className={`k-step${still ? "" : " k-step--enter"}`} style={motion}>
      {step.n !== null && (
        <span className="k-step-rail" aria-hidden="true">
          <span
            className="k-step-badge"
            style={{
              borderTopLeftRadius: archRadius(BADGE_W),
              borderTopRightRadius: archRadius(BADGE_W),
            }}
          >
            <Txt v="figure" size={16} color={C.paper} center>
              {step.n}
            </Txt>
          </span>
          {!last && <span className="k-step-line" />}
        </span>
      )}
      <Txt
        v="body"
        color={C.bodyStep}
        style={{
          lineHeight: "26px",
          paddingTop: step.n !== null ? 4 : 0,
          paddingBottom: last ? 0 : 22,
          flex: "1 1 auto",
          minWidth: 0,
        }}
      >
        {step.n !== null && <span className="k-visually-hidden">{`${step.n}. `}</span>}
        {step.text}
      </Txt>
    </li>
  );
}

export function ArticlePage({ id }: { id: string }) {
  useLang();
  const { replace } = useNavigation();
  const still = useReducedMotion();
  const steps = articleSteps(id);
  const ownText = hasArticleText(id);
  return (
    <ScrollScreen
      title={t(articleTitleKey(id))}
      titleSize="displayL"
      onBack={() => goBackOr(PATHS.help)}
      bottom={
        <div className="k-help-feedback">
          <Txt v="small" color={C.onDark2} style={{ flex: "1 1 auto", minWidth: 0 }}>
            {t("help.helpful")}
          </Txt>
          <Button
            kind="secondary"
            label={t("help.yes")}
            style={{ minWidth: 84, minHeight: 44 }}
            onPress={() => goBackOr(PATHS.help)}
          />
          <Button
            kind="secondary"
            label={t("help.no")}
            style={{ minWidth: 84, minHeight: 44 }}
            onPress={() => replace(PATHS.contact)}
          />
        </div>
      }
    >
      {!ownText && (
        <div className="k-help-intro">
          <Mascot width={40} mood="searching" />
          <Txt v="lead" color={C.onDark2}>
            {t("help.slowIntro")}
          </Txt>
        </div>
      )}
      <ol className="k-steps">
        {steps.map((s, i) => (
          <Step key={i} step={s} index={i} last={i === steps.length - 1} still={still} />
        ))}
      </ol>
    </ScrollScreen>
  );
}
