// A plain stand-in for an area that is not built yet: its title, and a way back where it has one.
import { t, type TextKey } from "../logic";
import { ScrollScreen } from "../theme";
import { goBackOr } from "./navigation";

export function Placeholder({ title, parent }: { title: TextKey; parent?: string }) {
  return (
    <ScrollScreen
      title={t(title)}
      onBack={parent === undefined ? undefined : () => goBackOr(parent)}
    />
  );
}
