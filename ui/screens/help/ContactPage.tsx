// Contact support: a topic, the message, the attached report, handed to the mail program.
import { useEffect, useState } from "react";
import { goBackOr, PATHS } from "../../nav";
import {
  CONTACT_TOPICS,
  DEFAULT_TOPIC,
  resetSupport,
  sendSupportMessage,
  t,
  useAppState,
  useLang,
  type TextKey,
} from "../../logic";
import { Button, C, Group, Press, R, ScrollScreen, SwitchRow, Txt, typeStyle } from "../../theme";
import { MailFallback } from "./MailFallback";

export function ContactPage() {
  const { script } = useLang();
  const [topic, setTopic] = useState<TextKey>(DEFAULT_TOPIC);
  const [message, setMessage] = useState("");
  const [attach, setAttach] = useState(true);
  const sent = useAppState((s) => s.supportSent);
  const noMail = useAppState((s) => s.supportMailUnavailable);
  useEffect(resetSupport, []);
  return (
    <ScrollScreen
      title={t("help.ctT")}
      onBack={() => goBackOr(PATHS.help)}
      bottom={
        <div className="k-help-bottom">
          <Button
            label={sent ? t("done") : t("help.ctSend")}
            icon={sent ? undefined : "arrowRight"}
            disabled={sent}
            onPress={() => void sendSupportMessage(t(topic), message, attach)}
          />
          {noMail && <MailFallback />}
          <Txt v="caption" color={C.onDark3}>
            {t("help.ctReply")}
          </Txt>
        </div>
      }
    >
      <div className="k-topics" role="radiogroup" aria-label={t("help.ctT")}>
        {CONTACT_TOPICS.map((key) => {
          const chosen = key === topic;
          return (
            <Press
              key={key}
              role="radio"
              checked={chosen}
              className="k-topic"
              onPress={() => setTopic(key)}
              style={{
                background: chosen ? C.paper : "transparent",
                border: `1px solid ${chosen ? C.paper : C.borderDark2}`,
                color: chosen ? C.harbour : C.onDark2,
              }}
            >
              <span style={{ ...typeStyle("bodyStrong", script, 15), whiteSpace: "nowrap" }}>
                {t(key)}
              </span>
            </Press>
          );
        })}
      </div>
      <label className="k-help-message" style={{ marginTop: 22 }}>
        <Txt v="label">{t("help.ctMsg")}</Txt>
        <textarea
          className="k-textarea"
          aria-label={t("help.ctMsg")}
          value={message}
          onChange={(e) => setMessage(e.currentTarget.value)}
          style={{
            ...typeStyle("body", script),
            borderRadius: R.control,
            background: C.deep,
            ["--field-border" as string]: C.borderDark,
            color: C.onDark,
          }}
        />
      </label>
      <div style={{ marginTop: 20 }}>
        <Group>
          <SwitchRow
            icon="activity"
            title={t("help.ctDiag")}
            subtitle={t("help.ctDiagS")}
            value={attach}
            onChange={setAttach}
          />
        </Group>
      </div>
    </ScrollScreen>
  );
}
