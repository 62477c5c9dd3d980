// Loaded into the real page by the MCP screens' browser tests: draws the
// page's root from this probe's own copy of the sources (so its store is the
// one the tests drive) and opens the dialogs, projects and looks the tests ask for.

import { StrictMode } from "react";

import { pickProject } from "../../src/engine/projects";
import { appStore, type Dialog, type Lang, type Theme } from "../../src/engine/store";
import { changeAppearance } from "../../src/engine/theme";
import { openDialog } from "../../src/engine/toasts";
import { AppRoot } from "../../src/screens/AppRoot";
import { DIALOG_COMPONENTS } from "../../src/screens/DialogHost";
import { McpSettingsPage } from "../../src/screens/mcp/McpSettingsPage";
import { replacePageRoot } from "./pageRoot";

// Until the settings dialog exists, a bare frame of its size shows the MCP tab.
function SettingsFrame({ tab }: Dialog) {
  return (
    <div data-dialog="settings" data-tab={String(tab)} className="fixed inset-x-0 bottom-0 top-10 z-50 overflow-y-auto bg-bg">
      <div data-settings-page={String(tab)} className="mx-auto w-full max-w-[48rem] px-8 py-8">
        {tab === "mcp" ? <McpSettingsPage /> : null}
      </div>
    </div>
  );
}

// How many overviews the page has stored: once an answer is stored, every
// step the page takes on it (such as setting its next poll) has run.
let overviewsStored = 0;
appStore.subscribe((state, old) => {
  if (state.mcp !== old.mcp) overviewsStored += 1;
});

const probe = {
  mount(): void {
    DIALOG_COMPONENTS.settings ??= SettingsFrame;
    replacePageRoot(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
  },
  openSettings: () => openDialog({ kind: "settings", tab: "mcp" }),
  open: (kind: string) => openDialog({ kind }),
  close: () => openDialog(null),
  dialog: () => appStore.getState().dialog?.kind ?? null,
  pickProject,
  look: (theme: Theme, lang: Lang) => changeAppearance({ theme, lang }),
  overview: () => JSON.parse(JSON.stringify(appStore.getState().mcp)) as unknown,
  overviewsStored: () => overviewsStored,
  toasts: () => appStore.getState().toasts.map((toast) => toast.text),
  /** Everything the page keeps in web storage, as one text. */
  storage: () => JSON.stringify({ local: { ...localStorage }, session: { ...sessionStorage } }),
};

declare global {
  interface Window {
    vexloMcp?: typeof probe;
  }
}

window.vexloMcp = probe;
