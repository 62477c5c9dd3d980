// Small routines the screens share: opening settings tabs and plans.

import { appStore } from "../engine/store";
import { openDialog } from "../engine/toasts";

export function openSettings(tab = "general"): void {
  openDialog({ kind: "settings", tab });
}

/** Signed in: the plan tab of the settings; signed out: the public plans dialog. */
export function openPlans(): void {
  if (appStore.getState().authed) openSettings("plan");
  else openDialog({ kind: "plans" });
}
