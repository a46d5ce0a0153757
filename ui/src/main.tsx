import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "../app/App";
import { startPage } from "../app/start";
import "../theme/theme.css";
import "../drawings/drawings.css";
import "../app/app.css";

startPage();
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
