// The signed-in user: signing in and out, and the service address.

import { bucketPrefix } from "./persistence/buckets";
import { loadLocalDocument } from "./characters";
import { loadDrafts } from "./persistence/drafts";
import { ApiError, isUnauthorized } from "./errors";
import { randomId } from "./ids";
import { isJsonObject, ownMember, type JsonValue } from "./json";
import { discardSessionsUnder, stopAndWait, stopRun } from "./run/runControl";
import { sentSavesAnswered } from "./persistence/saving";
import { flushAllSaves } from "./persistence/flushAll";
import { newSessionDocument } from "./persistence/sessionDocument";
import { displaySession, listSessions } from "./persistence/sessions";
import { changeSettings } from "./settings";
import { shellHandlers } from "./shellEvents";
import { applySignedOut, settled } from "./signedOut";
import { appStore, type UserRecord } from "./store";
import { showToast } from "./toasts";
import { refreshUsage } from "./usage";
import { ServiceApi, StoreApi, type ServerInfo } from "./wrappers";
import { t } from "../i18n";

/** The text of a refusal or failure. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}

/**
 * The service's user record; null without a non-empty string `id`, which the
 * page's storage bucket is made from.
 */
export function readUser(value: unknown): UserRecord | null {
  if (!isJsonObject(value)) return null;
  const id = ownMember(value, "id");
  if (typeof id !== "string" || id.length === 0) return null;
  const email = ownMember(value, "email");
  return { ...value, id, email: typeof email === "string" ? email : "" } as UserRecord;
}

function verifiedOf(user: UserRecord): boolean | null {
  return typeof user.emailVerified === "boolean" ? user.emailVerified : null;
}

export function readServerInfo(value: unknown): ServerInfo | null {
  if (!isJsonObject(value)) return null;
  const { base, defaultBase, fromEnv } = value;
  if (typeof base !== "string" || typeof defaultBase !== "string") return null;
  return { base, defaultBase, fromEnv: fromEnv === true };
}

/** The user's session list, drafts (once the list is known) and local document. */
function userDocuments(): Promise<unknown> {
  return Promise.all([listSessions().then(loadDrafts), loadLocalDocument()]);
}

/** The session list and local document of the user, then the usage and a link that waited for the sign-in. */
export async function afterSignIn(): Promise<void> {
  await userDocuments();
  void refreshUsage();
  void settled(Promise.resolve().then(() => shellHandlers.replayPendingLink()));
}

/** At start with a stored token: the user, or signed in offline, or (token refused) signed out. */
export async function resumeSignIn(): Promise<void> {
  let user: UserRecord | null;
  try {
    user = readUser(await ServiceApi.me());
    if (!user) throw new ApiError("invalid_response", 200);
  } catch (error) {
    if (isUnauthorized(error)) {
      await settled(ServiceApi.logout());
      return;
    }
    // The sessions of the last user stay reachable until the service answers.
    appStore.setState({ authed: true });
    await userDocuments();
    showToast("warn", t("errors.offline"));
    return;
  }
  appStore.setState({ authed: true, user, emailVerified: verifiedOf(user) });
  if (appStore.getState().settings.lastUserId !== user.id) await changeSettings({ lastUserId: user.id });
  await afterSignIn();
}

const signInReasons: ReadonlySet<string> = new Set(["invalid_credentials", "rate_limited", "offline", "account_suspended", "keyring_failed"]);

/**
 * Codes that are their own reason whatever their kind; "keyring_failed": the
 * service took the password, but the system keyring could not keep the token.
 */
const reasonByCode: ReadonlySet<string> = new Set(["rate_limited", "keyring_failed"]);

function signInErrorText(error: unknown): string {
  let reason = "generic";
  if (error instanceof ApiError) reason = reasonByCode.has(error.code) ? error.code : error.kind;
  return t(signInReasons.has(reason) ? `signin.errors.${reason}` : "signin.errors.generic");
}

/** Signs in; null on success, else the text to show. */
export async function signIn(email: string, password: string): Promise<string | null> {
  let body: JsonValue;
  try {
    body = await ServiceApi.login(email, password);
  } catch (error) {
    return signInErrorText(error);
  }
  const user = readUser(isJsonObject(body) ? ownMember(body, "user") : null);
  if (!user) {
    // A token without a usable user would give the wrong storage bucket.
    await settled(ServiceApi.logout());
    return signInErrorText(new ApiError("invalid_response", 200));
  }
  appStore.setState({
    authed: true,
    user,
    emailVerified: verifiedOf(user),
    searchHits: null,
    screen: "conversation",
    authScreen: { kind: "signin" },
  });
  displaySession(newSessionDocument(appStore.getState().mode, randomId()));
  await changeSettings({ lastUserId: user.id });
  await afterSignIn();
  void ServiceApi.me().then(
    (fresh) => {
      const verified = isJsonObject(fresh) ? ownMember(fresh, "emailVerified") : undefined;
      if (typeof verified === "boolean" && appStore.getState().user?.id === user.id) appStore.setState({ emailVerified: verified });
    },
    () => undefined,
  );
  return null;
}

/**
 * Signs out. When the service asks to clear the local chats, every session,
 * character and the custom instructions of the user are purged; a run that
 * outlived the stop's grace can then save nothing back.
 */
export async function signOut(): Promise<void> {
  await stopAndWait();
  const prefix = bucketPrefix(appStore.getState());
  let clear = false;
  try {
    clear = (await ServiceApi.logout()) === true;
  } catch {
    clear = false;
  }
  if (clear && prefix !== null) {
    discardSessionsUnder(prefix);
    await sentSavesAnswered();
    await settled(StoreApi.purge(prefix));
  } else {
    await flushAllSaves();
  }
  applySignedOut();
  showToast("info", t("toast.loggedOut"));
}

/** Sets the service address (null for the default); null on success, else the refusal's text. */
export async function setServerAddress(base: string | null): Promise<string | null> {
  let answer: JsonValue;
  try {
    answer = (await ServiceApi.serverSet(base)) as unknown as JsonValue;
  } catch (error) {
    return failureText(error);
  }
  appStore.setState({ server: readServerInfo(answer) ?? appStore.getState().server });
  if (appStore.getState().authed) {
    // The native side has dropped the token.
    stopRun();
    void flushAllSaves();
    applySignedOut();
  }
  showToast("success", t("settings.serverSaved"));
  return null;
}

