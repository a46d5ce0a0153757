// Development gallery: every control and drawing in every state. Never part of the shipped page.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isLang, setLang, startPageTexts } from "../logic/i18n";
import { asPath } from "../nav";
import { loadFonts, setReducedMotion } from "../theme";
import "../theme/theme.css";
import "../drawings/drawings.css";
import "../app/app.css";
import "./gallery.css";
import { Gallery } from "./Gallery";
import { ScreenHarness } from "./ScreenHarness";

const query = new URLSearchParams(location.search);
startPageTexts();
const lang = query.get("lang");
if (isLang(lang)) setLang(lang);
if (query.has("reduced")) setReducedMotion(query.get("reduced") !== "0");
void loadFonts();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      {query.has("screen") ? (
        <ScreenHarness path={asPath(query.get("screen"))} state={query.get("state")} />
      ) : (
        <Gallery only={query.get("section")} state={query.get("state")} />
      )}
    </StrictMode>,
  );
}
