import "./help.css";

export { HelpListScreen } from "./HelpListScreen";
export { HelpDetail } from "./HelpDetail";
