// Test page: every text with a width limit, drawn in the phone layout's boxes with the real controls.
import { createRoot } from "react-dom/client";
import { isLang, setLang, startPageTexts } from "../../logic/i18n";
import { loadFonts } from "../../theme";
import "../../theme/theme.css";
import "../../drawings/drawings.css";
import { FitPage } from "./FitPage";

startPageTexts();
const lang = new URLSearchParams(location.search).get("lang");
if (isLang(lang)) setLang(lang);
void loadFonts().then(() => {
  const root = document.getElementById("root");
  if (root) createRoot(root).render(<FitPage />);
});
