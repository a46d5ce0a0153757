// The Home area: its variants, its tablet forms and the pieces other screens reuse.
import "./home.css";
export {
  ConnectErrorScreen,
  FirstConnectionScreen,
  HomeRoute,
  HomeScreen,
  KeyExpiredScreen,
  OfflineScreen,
  TabletHomeLandscape,
  TabletHomePortrait,
} from "./HomeScreens";
export { ConnectArch } from "./ConnectArch";
export { DestinationLine } from "./DestinationLine";
export { KeyEndsSoonBanner, MaintenanceBanner, useHomeBanners } from "./HomeBanners";
export { HomeFrame, HomeTopBar } from "./HomeFrame";
export { DOT, HomeHeadline, StateHeadline, useHomeLabels } from "./HomeHeadline";
export { StatStrip, useSessionStats } from "./StatStrip";
