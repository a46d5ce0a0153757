// When no mail program takes the message: the address to write to, and a link to copy it.
import { useState } from "react";
import { copySupportAddress, SUPPORT_EMAIL, t } from "../../logic";
import { C, TextLink, Txt } from "../../theme";

export function MailFallback() {
  const [copied, setCopied] = useState(false);
  return (
    <div className="k-help-nomail">
      <Txt v="caption" color={C.lantern}>
        {t("help.ctNoMail", { email: SUPPORT_EMAIL })}
      </Txt>
      <TextLink
        label={copied ? t("done") : t("help.ctCopy")}
        icon={copied ? "check" : "copy"}
        onPress={() => {
          void copySupportAddress();
          setCopied(true);
        }}
      />
    </div>
  );
}
