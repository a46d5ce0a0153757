import { useLang } from "../i18n";
import { typeStyle } from "../theme/type";
import { C } from "../theme/tokens";
import { Mascot } from "./Mascot";

/** The product's name is a name, the same in every language. */
export const PRODUCT_NAME = "Kestrun";

export function Wordmark({ size = 22, mascot = 22 }: { size?: number; mascot?: number }) {
  const { script } = useLang();
  return (
    <div className="k-wordmark" role="heading" aria-level={1} aria-label={PRODUCT_NAME}>
      <Mascot width={mascot} mood="awake" />
      <span
        aria-hidden="true"
        style={{
          ...typeStyle("title", script, size),
          letterSpacing: -0.02 * size,
          color: C.onDark,
        }}
      >
        {PRODUCT_NAME}
      </span>
    </div>
  );
}
