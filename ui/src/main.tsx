import { StrictMode } from "react";

import { flushOnPageHide } from "./engine/persistence/flushAll";
import { mountPageRoot } from "./pageRoot";
import { installBrowserGuards } from "./screens/chrome/guards";
import { AppRoot } from "./screens/AppRoot";
import "./styles/index.css";

installBrowserGuards(false);
// Sessions still waiting for their save are written when the page goes away.
flushOnPageHide();

const root = document.getElementById("root");
if (root) {
  mountPageRoot(
    root,
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
