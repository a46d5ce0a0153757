// The arch as Home's connect button: its state, label and hint follow the link.
import {
  t,
  toggleConnection,
  useAppState,
  useLang,
  type LinkState,
  type TextKey,
} from "../../logic";
import { KestrunArch } from "../../drawings";
import { LINK_LABELS } from "./HomeHeadline";

const ARCH_STATE = { on: "on", busy: "busy", error: "error", off: "off" } as const;
const HINT: Readonly<Record<LinkState, TextKey>> = {
  on: "tab.disc",
  busy: "cancel",
  error: "con.offS",
  off: "con.offS",
};

export function ConnectArch({ width, floor }: { width: number; floor: number }) {
  useLang();
  const link = useAppState((s) => s.link);
  return (
    <KestrunArch
      width={width}
      floor={floor}
      state={ARCH_STATE[link]}
      label={t(LINK_LABELS[link].title)}
      hint={t(HINT[link])}
      onPress={() => void toggleConnection()}
    />
  );
}
