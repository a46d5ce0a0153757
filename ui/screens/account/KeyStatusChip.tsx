// The key's status as a chip: on the account screens, Home's top bar and beside the tabs.
import { keyStatusChipLabel, t, useAppState, useLang, type AppState } from "../../logic";
import { Chip, type Tone } from "../../theme";

type KeyChipState = Pick<AppState, "keyExpired" | "quotaBlocked" | "expiresAt">;

/** Everything up to the first middle dot and the space after it goes in the compact form. */
export function compactLabel(label: string): string {
  const at = label.indexOf("·");
  return at < 0 ? label : label.slice(at + 1).trimStart();
}

export function keyChip(state: KeyChipState, compact = false): { tone: Tone; label: string } {
  if (state.keyExpired) return { tone: "error", label: t("key.exT") };
  if (state.quotaBlocked) return { tone: "error", label: t("help.dgBad") };
  const label = keyStatusChipLabel(state);
  return { tone: "success", label: compact ? compactLabel(label) : label };
}

export function KeyStatusChip({ compact }: { compact?: boolean }) {
  useLang();
  const keyExpired = useAppState((s) => s.keyExpired);
  const quotaBlocked = useAppState((s) => s.quotaBlocked);
  const expiresAt = useAppState((s) => s.expiresAt);
  const { tone, label } = keyChip({ keyExpired, quotaBlocked, expiresAt }, compact);
  return <Chip label={label} tone={tone} dot />;
}
