// The page's side of updating: the automatic and manual checks, the install
// flow (with its confirmation while an agent run is active), the cancel of a
// download, and opening and closing the update dialog. Screens call these;
// none calls an update command directly.

import { stopAndWait } from "./run/runControl";
import { sentSavesAnswered } from "./persistence/saving";
import { flushAllSaves } from "./persistence/flushAll";
import { changeSettings } from "./settings";
import { appStore } from "./store";
import { openDialog } from "./toasts";
import {
  initialInstall,
  isInstallBusy,
  readUpdateInfo,
  updateErrorCode,
  type UpdateInstall,
  type UpdateStatus,
} from "./updateState";
import { updateApi } from "./wrappers";

/** The first automatic check runs this long after start-up… */
export const FIRST_UPDATE_CHECK_DELAY_MS = 4_000;
/** …then one every six hours. */
export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;
/** The maker's download page, opened by "All downloads". */
export const DOWNLOAD_PAGE_URL = "https://vexlo.app/download";

/** Shallow merge into the store's `update`. */
export function patchUpdate(change: (update: UpdateStatus) => Partial<UpdateStatus>): void {
  appStore.setState((state) => ({ update: { ...state.update, ...change(state.update) } }));
}

/** Shallow merge into the store's `update.install`. */
export function patchInstall(change: Partial<UpdateInstall>): void {
  patchUpdate((update) => ({ install: { ...update.install, ...change } }));
}

let running: Promise<void> | null = null;
let checksStarted = false;

/** Forgets the running check and the automatic checks; for tests. */
export function resetUpdateClient(): void {
  running = null;
  checksStarted = false;
}

/**
 * Checks for a newer release. At most one check runs at a time; a call while
 * one runs shares it. Nothing happens while a download or install is under
 * way. Only a manual check shows its failure.
 */
export function checkForUpdates(manual: boolean): Promise<void> {
  if (isInstallBusy(appStore.getState().update)) return Promise.resolve();
  if (manual) patchUpdate(() => ({ check: "checking", checkError: null }));
  if (running) return running;
  running = (async () => {
    try {
      const info = readUpdateInfo(await updateApi.check());
      if (!info) throw new Error("not an update description");
      void changeSettings({ updateCheckedAt: Date.now() });
      patchUpdate((update) => ({
        check: info.available ? "available" : "upToDate",
        info: info.available ? info : null,
        checkError: null,
        ...(isInstallBusy(update) ? {} : { install: initialInstall() }),
      }));
    } catch (error) {
      if (manual) {
        patchUpdate(() => ({ check: "error", checkError: updateErrorCode(error) }));
      } else {
        // A manual call that joined this automatic check falls back quietly.
        patchUpdate((update) => (update.check === "checking" ? { check: update.info ? "available" : "idle" } : {}));
      }
    } finally {
      running = null;
    }
  })();
  return running;
}

/**
 * An automatic check: once the store's saves and restores sent so far have
 * answered, so that it never competes with a restore of many chats.
 */
export async function automaticUpdateCheck(): Promise<void> {
  await sentSavesAnswered();
  await checkForUpdates(false);
}

/** Starts the automatic checks, once per page life: after 4 s and every 6 h. */
export function startUpdateChecks(): void {
  if (checksStarted) return;
  checksStarted = true;
  setTimeout(() => void automaticUpdateCheck(), FIRST_UPDATE_CHECK_DELAY_MS);
  setInterval(() => void automaticUpdateCheck(), UPDATE_CHECK_INTERVAL_MS);
}

/**
 * Downloads (and has the native side verify) the release the last check
 * found. While an agent run is active it first asks for confirmation unless
 * `force` is set; then it stops the run and saves the sessions.
 */
export async function installUpdate(force = false): Promise<void> {
  const { update, run } = appStore.getState();
  if (!update.info?.available || isInstallBusy(update)) return;
  if (run && !force) {
    patchInstall({ phase: "confirm", error: null });
    return;
  }
  patchInstall({ phase: "downloading", downloaded: 0, total: null, error: null });
  try {
    if (appStore.getState().run) await stopAndWait();
    await flushAllSaves();
    const answer = await updateApi.install((event) => {
      if (event.kind === "started") patchInstall({ total: event.total, downloaded: 0 });
      else if (event.kind === "progress") patchInstall({ downloaded: event.downloaded, total: event.total });
      else if (event.kind === "installing") patchInstall({ phase: "installing" });
    });
    if (answer === "verified") patchInstall({ phase: "verified" });
    else if (answer === "cancelled") patchInstall({ phase: "idle", downloaded: 0, total: null });
    else patchInstall({ phase: "installing" });
  } catch (error) {
    patchInstall({ phase: "error", error: updateErrorCode(error) });
  }
}

/** Asks the native side to stop the download; the phase changes when the install call answers. */
export function cancelUpdateDownload(): void {
  updateApi.cancel().catch(() => undefined);
}

export function openUpdateDialog(): void {
  const { phase } = appStore.getState().update.install;
  if (phase === "confirm" || phase === "error") patchInstall({ phase: "idle", error: null });
  openDialog({ kind: "update" });
}

export function closeUpdateDialog(): void {
  if (appStore.getState().update.install.phase === "confirm") patchInstall({ phase: "idle" });
  openDialog(null);
}
