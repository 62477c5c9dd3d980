// The signed-in account as the service describes it: the account overview the
// account, plan and checkout screens read, and whether the e-mail address is
// verified. Answers that arrive after the user signed out or changed are
// dropped.

import { AccountApi } from "./account";
import { ApiError } from "./errors";
import { isJsonObject, ownMember, type JsonObject, type JsonValue } from "./json";
import { readUser } from "./signIn";
import { sessionExpired } from "./signedOut";
import { appStore, type UserRecord } from "./store";
import { refreshUsage } from "./usage";

function signOutIfRefused(error: unknown): void {
  if (error instanceof ApiError && error.kind === "unauthorized") sessionExpired();
}

/** The user record inside a reply's `user` member, or null. */
function userMember(reply: JsonValue): JsonObject | null {
  if (!isJsonObject(reply)) return null;
  const user = ownMember(reply, "user");
  return isJsonObject(user) ? user : null;
}

/** Still the same signed-in user as when the request left. */
function sameUser(before: UserRecord | null): boolean {
  const state = appStore.getState();
  return state.authed && state.user?.id === before?.id;
}

/**
 * The current record with `fresh` laid over it; its id, which names the
 * user's storage buckets, never changes. Without a current record, `fresh`
 * itself when it is a usable record.
 */
function mergedUser(current: UserRecord | null, fresh: JsonObject): UserRecord | null {
  if (!current) return readUser(fresh);
  return { ...current, ...fresh, id: current.id, email: typeof fresh["email"] === "string" ? fresh["email"] : current.email };
}

function booleanOrNull(value: unknown): boolean | null {
  return typeof value === "boolean" ? value : null;
}

/**
 * Loads and stores the account overview; the user record takes the
 * overview's members, but a known verification state is kept. A failure is
 * passed on (a refused sign-in signs the user out first).
 */
export async function loadAccount(): Promise<JsonObject> {
  const before = appStore.getState().user;
  let overview: JsonValue;
  try {
    overview = await AccountApi.overview();
  } catch (error) {
    signOutIfRefused(error);
    throw error;
  }
  if (!isJsonObject(overview)) throw new ApiError("invalid_response", 200);
  if (!sameUser(before)) return overview;
  const state = appStore.getState();
  const fresh = userMember(overview);
  let { user, emailVerified } = state;
  if (fresh) {
    const known = booleanOrNull(state.user?.emailVerified);
    const merged = mergedUser(state.user, fresh);
    user = merged && known !== null ? { ...merged, emailVerified: known } : merged;
    emailVerified ??= booleanOrNull(user?.emailVerified);
  }
  appStore.setState({ account: overview, user, emailVerified });
  void refreshUsage();
  return overview;
}

/**
 * Asks the service whether the address is verified and stores the answer:
 * the user record's flag, else the usage figures' `verificationRequired`.
 * Null when the service did not say or the request failed.
 */
export async function refreshVerification(): Promise<boolean | null> {
  const before = appStore.getState().user;
  try {
    const fresh = userMember(await AccountApi.me());
    if (!sameUser(before)) return null;
    const verified = booleanOrNull(fresh?.["emailVerified"]);
    if (verified !== null && fresh) {
      appStore.setState({ emailVerified: verified, user: mergedUser(appStore.getState().user, fresh) });
      if (verified) void refreshUsage();
      return verified;
    }
    const usage = await AccountApi.usage();
    if (!sameUser(before)) return null;
    const required = isJsonObject(usage) ? booleanOrNull(ownMember(usage, "verificationRequired")) : null;
    if (required === null) return null;
    const current = appStore.getState().user;
    const email = fresh?.["email"];
    const user = current ? { ...current, email: typeof email === "string" ? email : current.email } : fresh ? readUser(fresh) : null;
    appStore.setState({ usage, emailVerified: !required, user });
    return !required;
  } catch (error) {
    signOutIfRefused(error);
    return null;
  }
}
