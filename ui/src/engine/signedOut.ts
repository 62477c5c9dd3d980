// Signed out: what belongs to the user is reset, and a sign-in the service
// refused ends at once. Below the sign-in actions, so that the usage, the
// turns and the screens that hear the refusal sign the user out themselves.

import { emptyLocalDocument } from "./persistence/localDocument";
import { cancelDraftsWrite } from "./persistence/drafts";
import { flushAllSaves } from "./persistence/flushAll";
import { saveSession } from "./persistence/saving";
import { newSessionDocument } from "./persistence/sessionDocument";
import { displaySession } from "./persistence/sessions";
import { randomId } from "./ids";
import { isDiscarded, stopRun } from "./run/activeRun";
import { appStore } from "./store";
import { showToast } from "./toasts";
import { ServiceApi } from "./wrappers";
import { t } from "../i18n";

/** Resolves when the promise settles, whatever its outcome. */
export function settled(promise: Promise<unknown>): Promise<void> {
  return promise.then(
    () => undefined,
    () => undefined,
  );
}

/**
 * Everything that belongs to the user is reset; settings, the open project
 * and the allow rules stay. The run's copy of its session is saved as it is
 * (a run that outlives the sign-out can no longer reach its record), unless
 * its session is being deleted.
 */
export function applySignedOut(): void {
  const state = appStore.getState();
  if (state.run && !isDiscarded()) void saveSession(state.run.sessionId);
  cancelDraftsWrite();
  appStore.setState({
    authed: false,
    user: null,
    usage: null,
    sessions: [],
    sessionsError: null,
    searchText: "",
    searchHits: null,
    drafts: {},
    run: null,
    account: null,
    emailVerified: null,
    local: emptyLocalDocument(),
    screen: "conversation",
    dialog: null,
    authScreen: { kind: "signin" },
  });
  displaySession(newSessionDocument(state.mode, randomId()));
}

/** The service refused the sign-in: signed out at once, nothing purged. */
export function sessionExpired(): void {
  if (!appStore.getState().authed) return;
  stopRun();
  void settled(ServiceApi.logout());
  void flushAllSaves();
  applySignedOut();
  showToast("error", t("errors.unauthorized"));
}
