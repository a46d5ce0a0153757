// The onboarding area's pages, as the gate shows them.
import "./onboarding.css";

export { SplashStep } from "./SplashStep";
export { StartScreen } from "./StartScreen";
export { ActivateScreen } from "./ActivateScreen";
