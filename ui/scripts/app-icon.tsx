// The application icon: the awake mascot on a harbour tile, as one standalone SVG document.
import { renderToStaticMarkup } from "react-dom/server";
import { Mascot } from "../drawings/Mascot";
import { setReducedMotion } from "../theme/motion";
import { C } from "../theme/tokens";

export function appIconSvg(): string {
  // An icon never animates; reduced motion drops the blink and look classes.
  setReducedMotion(true);
  const mascot = renderToStaticMarkup(<Mascot width={40} x={12} y={9.5} mood="awake" />);
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">' +
    `<rect width="64" height="64" rx="14" fill="${C.harbour}"/>${mascot}</svg>\n`
  );
}
