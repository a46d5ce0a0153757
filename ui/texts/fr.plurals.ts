// French forms of the texts that show a count: the singular serves 0 and 1.
import type { PluralTable } from "./types";

export const FR_PLURALS: PluralTable = {
  "key.days": { one: "jour" },
  "key.devOf": { one: "{n} appareil sur 3" },
  "tab.devs": { one: "{n} appareil sur 3" },
  "tab.devOf": { one: "{n} appareil sur 3" },
  "tab.keyOk": { one: "{days} jour restant" },
  "x.apps": { one: "{n} app hors du tunnel" },
};
