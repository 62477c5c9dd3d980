// Stand-in for the engine's sign-in until run control provides it: signs in
// through `auth_login` and answers null, or the sign-in error text.

import { ApiError } from "../../engine/errors";
import { isJsonObject } from "../../engine/json";
import { appStore, type UserRecord } from "../../engine/store";
import { ServiceApi } from "../../engine/wrappers";
import { t } from "../../i18n";

const errorKinds = new Set(["invalid_credentials", "rate_limited", "offline", "account_suspended"]);

export async function signIn(email: string, password: string): Promise<string | null> {
  try {
    const body = await ServiceApi.login(email, password);
    const user = isJsonObject(body) && isJsonObject(body["user"]) ? (body["user"] as unknown as UserRecord) : null;
    appStore.setState({ authed: true, user, authScreen: { kind: "signin" }, screen: "conversation" });
    return null;
  } catch (error) {
    const kind = error instanceof ApiError && errorKinds.has(error.kind) ? error.kind : "generic";
    return t(`signin.errors.${error instanceof ApiError && error.code === "rate_limited" ? "rate_limited" : kind}`);
  }
}
