// What the screens use of the page logic, and nothing else: read the state with `useAppState`,
// call the operations, show values through the lookup and the formatters. Writing the state, the
// platform (environment, raw shell commands, storage) and the wiring hooks stay out: the app's root
// and the tests import those from their own modules.

// ---- state ----
export {
  DEFAULT_SETTINGS,
  FIRST_EXIT_ID,
  getState,
  subscribe,
  useAppState,
  type ActivateStep,
  type ApiFailure,
  type AppState,
  type DeviceRecord,
  type Lang,
  type LinkState,
  type Notice,
  type NoticeParam,
  type Outcome,
  type PlaceId,
  type Protocol,
  type PublicIp,
  type Settings,
  type StartStep,
} from "./store";
export { DESKTOP_BUILD, DESKTOP_OS, DESKTOP_VERSION, IS_DESKTOP, type DesktopOs } from "./bridge";
export { API_BASE } from "./deployment";

// ---- start-up and the start pages ----
export { boot, startBack, startNext, startSkip } from "./boot";

// ---- the key, activation and the account ----
export {
  copyKey,
  hideKey,
  isKey,
  KEY_FORMAT,
  maskKey,
  normalizeKey,
  pasteKey,
  setKeyField,
  toggleKeyRevealed,
} from "./keys";
export {
  activateKey,
  backToKeyEntry,
  chooseOnboardingExit,
  continueAfterPermission,
  dismissFirstConnection,
  finishFirstDestination,
  removeLimitSelectionAndContinue,
  selectLimitDevice,
} from "./activation";
export { checkMessage, refreshUsage } from "./status";
export { loadDevices, removeDevice, selfDevice, signOut } from "./account";

// ---- the connection, the place and the settings ----
export { connect, disconnect, readIp, toggleConnection } from "./controller";
export {
  choose,
  readOpenAtLogin,
  setAllowLan,
  setAutoConnect,
  setAutoReconnect,
  setExcludedApps,
  setKillSwitch,
  setNotifyReconnect,
  setOpenAtLogin,
  setProtocol,
  type ChooseOption,
} from "./settings";
export { effectiveEngine, usableWith } from "./current-tunnel";
export { PROXY_PROTOCOLS, protocolName, type Engine } from "./share-links";
export { isPackageName } from "./api";

// ---- places ----
export {
  cityName,
  destFull,
  destName,
  EXITS,
  exitById,
  fastestKnownId,
  firstMaintained,
  shownPlaceId,
  signalBars,
  isExitId,
  msLabel,
  probe,
  type Exit,
} from "./places";

// ---- language ----
export {
  LANG_NAMES,
  LANG_SCRIPT,
  LANGS,
  noticeText,
  publicIpText,
  setLanguage,
  t,
  tCount,
  useLang,
  useNotice,
  type LangScript,
  type LangView,
  type TextParams,
} from "./i18n";
export type { TextKey } from "../texts";

// ---- derived values and formatters ----
export {
  clock,
  daysLeft,
  daysLeftOf,
  deviceTotal,
  devicesOfLabel,
  formatDate,
  gigabytes,
  homeVariant,
  type HomeVariant,
  dayUnit,
  keyEndLabel,
  keyEndsSoon,
  keyEndsSoonTitle,
  keyStatusChipLabel,
  linkStateText,
  maskedKey,
  quotaExhausted,
  quotaLabel,
  tabletKeyStatusLabel,
  volume,
} from "./derived";

// ---- updates ----
export { BUILD_NUMBER, checkUpdate, installUpdate, setAutoUpdate, VERSION_LABEL } from "./update";

// ---- help and support ----
export {
  articleSteps,
  articleTitleKey,
  CONTACT_TOPICS,
  DEFAULT_TOPIC,
  HELP_ARTICLES,
  hasArticleText,
  helpArticles,
  splitSteps,
  type ArticleStep,
  type HelpArticle,
} from "./help";
export {
  COMPANY,
  copySupportAddress,
  currentDiagnosticReport,
  diagnosticChecks,
  openDiagnostics,
  openSourcePage,
  openSupport,
  openWebsite,
  resetSupport,
  sendSupportMessage,
  setHelpQuery,
  SITE,
  siteUrl,
  SUPPORT_EMAIL,
  type DiagnosticCheck,
  type SiteKind,
} from "./support";
