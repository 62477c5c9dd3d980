// Loaded into the real page by the updater's browser test: the title bar with
// its update pill, the updates section (whose settings page comes later) and
// the dialog host, drawn from the probe's own store against the real update
// commands of the test driver.

import { createRoot } from "react-dom/client";

import { start } from "../../src/engine/start";
import { appStore, type AppState, type Lang, type RunRecord, type Theme } from "../../src/engine/store";
import { applyTheme } from "../../src/engine/theme";
import { TitleBar } from "../../src/screens/chrome/TitleBar";
import { DialogHost } from "../../src/screens/DialogHost";
import { UpdatesSection } from "../../src/screens/update/UpdatesSection";
import { removePageRoot } from "./pageRoot";

function Probe() {
  return (
    <div className="relative h-full" data-updates-probe="">
      <div className="relative h-10 border-b border-line">
        <TitleBar variant="bare" />
      </div>
      <div style={{ maxWidth: 560, margin: "32px auto" }}>
        <UpdatesSection />
      </div>
      <DialogHost />
    </div>
  );
}

const probe = {
  async show(): Promise<void> {
    await start();
    // The page's own app goes: one app, one set of key listeners and dialogs.
    removePageRoot();
    const host = document.createElement("div");
    host.style.height = "100%";
    document.body.appendChild(host);
    createRoot(host).render(<Probe />);
  },
  setLang(lang: Lang): void {
    appStore.setState((state) => ({ settings: { ...state.settings, lang } }));
    document.documentElement.lang = lang;
  },
  setTheme(theme: Theme): void {
    appStore.setState((state) => ({ settings: { ...state.settings, theme } }));
    applyTheme(theme);
  },
  state: () => appStore.getState().update,
  /** Puts the install flow into a state the real download passes too quickly to see. */
  patch(change: Partial<AppState["update"]>): void {
    appStore.setState((state) => ({ update: { ...state.update, ...change } }));
  },
  /** Marks an agent run as active (or none), for the confirmation before an update. */
  setRun(active: boolean): void {
    appStore.setState({ run: active ? ({ sessionId: "probe-run" } as RunRecord) : null });
  },
  setCheckedAt(at: number | null): void {
    appStore.setState((state) => ({ settings: { ...state.settings, updateCheckedAt: at } }));
  },
  runSession: () => appStore.getState().run?.sessionId ?? null,
};

declare global {
  interface Window {
    vexloUpdatesProbe?: typeof probe;
  }
}

window.vexloUpdatesProbe = probe;
