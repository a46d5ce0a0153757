import type { InputHTMLAttributes } from "react";
import { useLang } from "../i18n";
import { C, R } from "./tokens";
import { typeStyle } from "./type";

export interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "style"> {
  error?: boolean;
  keyField?: boolean;
}

/** A one-line text field; the key form is always drawn in the latin key style. */
export function Field({ error, keyField, ...input }: FieldProps) {
  const { script } = useLang();
  const type = keyField ? typeStyle("key", "latin", 19) : typeStyle("body", script);
  return (
    <input
      type="text"
      className="k-field"
      autoCorrect="off"
      autoComplete="off"
      spellCheck={false}
      autoCapitalize={keyField ? "characters" : "off"}
      aria-invalid={error || undefined}
      {...input}
      style={{
        ...type,
        minHeight: keyField ? 60 : 48,
        borderRadius: R.control,
        ["--field-border" as string]: error ? C.error : C.borderDark,
        background: C.deep,
        color: C.onDark,
      }}
    />
  );
}
