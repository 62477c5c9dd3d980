import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { installBrowserGuards } from "./screens/chrome/guards";
import { AppRoot } from "./screens/AppRoot";
import "./styles/index.css";

installBrowserGuards(false);

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
