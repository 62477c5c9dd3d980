// The dialogs the conversation view's notices and chips open.

import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";

export function openSettings(tab = "general"): void {
  openDialog({ kind: "settings", tab });
}

/** The plan tab of the settings when signed in, else the public plans. */
export function openPlans(): void {
  if (appStore.getState().authed) openSettings("plan");
  else openDialog({ kind: "plans" });
}

export function openVerify(): void {
  openDialog({ kind: "verify" });
}
