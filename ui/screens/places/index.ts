// The Places area: its screens, and the door row and picker other screens reuse.
import "./places.css";
export { PlacesScreen, TabletPlacesScreen } from "./PlacesScreen";
export { DoorRow, PlacePicker, Signal, firstPart, type DoorRowProps } from "./DoorRow";
