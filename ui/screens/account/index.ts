// The Account tab's screens, and what other areas show of the account: the key's status chip and a
// device's subtitle.
import "./account.css";

export {
  DevicesScreen,
  KeyAccountScreen,
  KeyDetailsScreen,
  TabletAccountList,
  TabletAccountPane,
} from "./AccountScreens";
export { compactLabel, keyChip, KeyStatusChip } from "./KeyStatusChip";
export { deviceSubtitle } from "./DevicesBody";
