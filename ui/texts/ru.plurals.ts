// Russian forms of the texts that show a count: one (1, 21, 31…), few (2–4, 22–24…), many (5–20, 25…).
import type { PluralTable } from "./types";

export const RU_PLURALS: PluralTable = {
  "key.active": {
    one: "Активен · остался {days} день",
    few: "Активен · осталось {days} дня",
    many: "Активен · осталось {days} дней",
  },
  "key.soT": {
    one: "Ключ истекает через {days} день",
    few: "Ключ истекает через {days} дня",
    many: "Ключ истекает через {days} дней",
  },
  "key.days": { one: "день", few: "дня", many: "дней" },
  "tab.keyOk": {
    one: "Остался {days} день",
    few: "Осталось {days} дня",
    many: "Осталось {days} дней",
  },
  "x.apps": {
    one: "{n} приложение вне туннеля",
    few: "{n} приложения вне туннеля",
    many: "{n} приложений вне туннеля",
  },
};
