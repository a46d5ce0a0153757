// The onboarding area's pages until that area lands; chosen by state, not by path.
import { Placeholder } from "./Placeholder";

export const StartScreen = () => <Placeholder title="start.tag" />;
export const ActivateScreen = () => <Placeholder title="start.tag" />;
