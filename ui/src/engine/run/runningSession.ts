// The way to the session the run works in: the hint that a run is busy, and
// going there, with the run's mode and project.

import { displayRunCopy, listSessions, openSession, runIsDisplayed } from "../persistence/sessions";
import { openProject } from "../projects";
import { changeSettings } from "../settings";
import { appStore } from "../store";
import { showToast } from "../toasts";
import { t } from "../../i18n";

/** Shows the session the run works in, switching mode and project when needed. */
export async function goToRunningSession(): Promise<void> {
  const state = appStore.getState();
  const run = state.run;
  if (!run || run.sessionId === state.session.id) return;
  if (run.mode !== state.mode) {
    appStore.setState({ mode: run.mode, searchHits: null });
    void changeSettings({ lastMode: run.mode });
  }
  if (run.mode === "code" && run.project && run.project.key !== appStore.getState().project?.key) {
    await openProject(run.project.path, false);
  }
  if (appStore.getState().run?.sessionId === run.sessionId) displayRunCopy();
  else await openSession(run.sessionId);
  await listSessions();
}

/**
 * The warning that the run is working: in the shown session, that this very
 * session is busy; in another one, with the way there.
 */
export function showBusyHint(): void {
  if (runIsDisplayed(appStore.getState())) showToast("warn", t("run.busyHere"));
  else showToast("warn", t("run.busyHint"), { label: t("run.goTo"), run: () => void goToRunningSession() });
}
