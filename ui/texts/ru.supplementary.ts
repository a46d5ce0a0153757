// Russian supplementary texts: only these keys; the rest of the layer comes from English.
import type { SupplementaryKey } from "./en.supplementary";

export type RuSupplementaryKey = Extract<
  SupplementaryKey,
  | "x.licenses"
  | "x.licensesIntro"
  | "x.secProtocol"
  | "x.protoWgS"
  | "x.protoHy2S"
  | "x.protoRealityS"
  | "x.protoMissing"
  | "x.protoNoAnswer"
  | "set.apS"
  | "set.apOut"
  | "set.search"
  | "x.splitLoading"
>;

export const RU_SUPPLEMENTARY: Readonly<Record<RuSupplementaryKey, string>> = {
  "x.licenses": "Лицензии",
  "x.licensesIntro":
    "Kestrun использует программы с открытым исходным кодом. Каждый компонент ниже распространяется по своей лицензии. Нажмите на компонент, чтобы открыть его исходный код и текст лицензии.",
  "x.secProtocol": "Протокол",
  "x.protoWgS": "UDP 443 — самый быстрый, если сеть его пропускает.",
  "x.protoHy2S": "UDP, для нестабильных или фильтруемых сетей.",
  "x.protoRealityS": "TCP, если UDP заблокирован. Только Индонезия.",
  "x.protoMissing": "Этот протокол пока недоступен для вашего ключа. Используйте WireGuard.",
  "x.protoNoAnswer": "Сервер не отвечает по протоколу {proto}. Попробуйте WireGuard.",
  "set.apS": "Выберите приложения, которые будут выходить в интернет напрямую.",
  "set.apOut": "Вне туннеля",
  "set.search": "Поиск приложений",
  "x.splitLoading": "Загружаем приложения…",
};
