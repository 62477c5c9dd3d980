// Which signed-out screen shows: sign in, create an account, check the inbox,
// forgot password or choose a new one.

import { appStore, type AuthScreen } from "../../engine/store";

export type AuthScreenKind = "signin" | "signup" | "checkInbox" | "forgot" | "reset";

export function showAuthScreen(screen: AuthScreen & { kind: AuthScreenKind }): void {
  appStore.setState({ authScreen: screen });
}
