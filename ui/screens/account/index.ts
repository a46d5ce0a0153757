// The Account tab's screens.
import "./account.css";

export {
  DevicesScreen,
  KeyAccountScreen,
  KeyDetailsScreen,
  TabletAccountList,
  TabletAccountPane,
} from "./AccountScreens";
