// What the user typed in the composer and has not sent, kept per session for
// as long as the page lives: switching sessions (or going to the one that
// runs) shows each session's own text, and sending empties it. File mentions
// are part of the text.

import { appStore, type AppState } from "./store";

/** The draft of the session `id`; empty when it has none. */
export function draftOf(state: Pick<AppState, "drafts">, id: string): string {
  return Object.hasOwn(state.drafts, id) ? state.drafts[id]! : "";
}

/** Sets the draft of the session `id`; an empty text removes it. */
export function setDraft(id: string, text: string): void {
  const state = appStore.getState();
  if (draftOf(state, id) === text) return;
  const drafts = { ...state.drafts };
  if (text === "") delete drafts[id];
  else drafts[id] = text;
  appStore.setState({ drafts });
}

/** The drafts without those of the sessions `ids` (deleted ones). */
export function dropDrafts(ids: Iterable<string>): void {
  const drafts = { ...appStore.getState().drafts };
  let dropped = false;
  for (const id of ids) {
    if (!Object.hasOwn(drafts, id)) continue;
    delete drafts[id];
    dropped = true;
  }
  if (dropped) appStore.setState({ drafts });
}
