// The Places area: its screens, and the door row and picker other screens reuse.
import "./places.css";
export { PlacesScreen, TabletPlacesScreen } from "./PlacesScreen";
export { AutoSwitch, DoorRow, PlacePicker, Signal, firstPart, type DoorRowProps } from "./DoorRow";
