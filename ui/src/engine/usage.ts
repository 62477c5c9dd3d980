// The usage figures of the signed-in user, asked of the service after sign-in,
// after every run and when a screen shows them.

import { isUnauthorized } from "./errors";
import { isJsonObject, ownMember, type JsonValue } from "./json";
import { sessionExpired } from "./signedOut";
import { appStore } from "./store";
import { ServiceApi } from "./wrappers";

/**
 * Reads the usage figures; only for a signed-in user (a run ending after a
 * sign-out asks nothing). Answers the failure, or null when the figures were
 * stored or nobody is signed in. A refused sign-in signs the user out.
 */
export async function refreshUsage(): Promise<{ error: unknown } | null> {
  if (!appStore.getState().authed) return null;
  let usage: JsonValue;
  try {
    usage = await ServiceApi.usage();
  } catch (error) {
    if (isUnauthorized(error)) sessionExpired();
    return { error };
  }
  const state = appStore.getState();
  if (!state.authed) return null;
  const required = isJsonObject(usage) ? ownMember(usage, "verificationRequired") : undefined;
  if (typeof required === "boolean" && state.emailVerified === null) appStore.setState({ usage, emailVerified: !required });
  else appStore.setState({ usage });
  return null;
}
