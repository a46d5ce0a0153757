import "./settings.css";

export { SettingsHome } from "./SettingsHome";
export { AppsOutsideScreen } from "./AppsOutsideScreen";
export { UpdatesScreen } from "./UpdatesScreen";
export { LanguageAboutScreen } from "./LanguageAboutScreen";
export { LicensesScreen } from "./LicensesScreen";
