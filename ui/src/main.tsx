import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { flushOnPageHide } from "./engine/saving";
import { installBrowserGuards } from "./screens/chrome/guards";
import { AppRoot } from "./screens/AppRoot";
import "./styles/index.css";

installBrowserGuards(false);
// Sessions still waiting for their save are written when the page goes away.
flushOnPageHide();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
