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
} from "./variants";
export {
  ConnectArch,
  DestinationLine,
  DOT,
  HomeFrame,
  HomeHeadline,
  HomeTopBar,
  KeyEndsSoonBanner,
  MaintenanceBanner,
  StateHeadline,
  StatStrip,
  useHomeBanners,
  useHomeLabels,
  useSessionStats,
} from "./parts";
