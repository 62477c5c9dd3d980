// Everything a signed-out user sees: the frame with the screen that the
// store's \`authScreen\` names.

import type { ComponentType } from "react";
import { useStore } from "zustand";

import { appStore, type AuthScreen } from "../../engine/store";
import { AuthLayout } from "./AuthLayout";
import { CheckInboxScreen } from "./CheckInboxScreen";
import { ForgotScreen } from "./ForgotScreen";
import { ResetScreen } from "./ResetScreen";
import { SignInScreen } from "./SignInScreen";
import { SignUpScreen } from "./SignUpScreen";

const SCREENS: Record<string, ComponentType<AuthScreen>> = {
  signin: SignInScreen,
  signup: SignUpScreen,
  checkInbox: CheckInboxScreen,
  forgot: ForgotScreen,
  reset: ResetScreen,
};

/** The frame with the screen of the store's `authScreen`, mounted anew whenever its kind changes. */
export function AuthScreens() {
  const screen = useStore(appStore, (state) => state.authScreen);
  const kind = Object.prototype.hasOwnProperty.call(SCREENS, screen.kind) ? screen.kind : "signin";
  const Screen = SCREENS[kind]!;
  return (
    <AuthLayout wide={kind === "signup"}>
      <Screen key={kind} {...screen} />
    </AuthLayout>
  );
}
