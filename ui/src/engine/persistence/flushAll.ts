// The flush of everything a page still holds to write: the sessions' waiting
// saves, the displayed session and the composer's drafts (quit, page hide,
// sign-out).

import { flushDrafts } from "./drafts";
import { flushPendingSaves, hasPendingSave, saveSession } from "./saving";
import { appStore } from "../store";

/** Writes every pending save, the displayed session and the drafts, and waits for all (quit, page hide, sign-out). */
export function flushAllSaves(): Promise<void> {
  const displayed = appStore.getState().session.id;
  const displayedPending = hasPendingSave(displayed);
  const flushing = flushPendingSaves();
  return Promise.all([flushing, displayedPending ? undefined : saveSession(displayed), flushDrafts()]).then(() => undefined);
}

/** Flushes every save when the page goes away. */
export function flushOnPageHide(target: Pick<Window, "addEventListener"> = window): void {
  target.addEventListener("pagehide", () => void flushAllSaves());
}
