// The shared page actions these screens call, until the page's own set of
// them is in place: each does only what its callers here rely on.

import { dataErrorText } from "../engine/dataActions";
import { switchMode } from "../engine/signIn";
import { appStore } from "../engine/store";
import { openDialog } from "../engine/toasts";
import { SystemApi } from "../engine/wrappers";

export { saveCustomInstructions } from "../engine/characters";
export { exportConversation } from "../engine/dataActions";

/** The service's origin for links while the page knows no server address. */
export const DEFAULT_SERVICE_ORIGIN = "https://api.vexlo.app";
/** The address the help page gives for writing to support. */
export const SUPPORT_EMAIL = "support@vexlo.app";

export function apiErrorText(error: unknown): string {
  return dataErrorText(error);
}

export function openSettings(tab = "general"): void {
  openDialog({ kind: "settings", tab });
}

export function openPlans(): void {
  if (appStore.getState().authed) openSettings("plan");
  else openDialog({ kind: "plans" });
}

export function openVerify(): void {
  openDialog({ kind: "verify" });
}

export function openCharacters(): void {
  switchMode("chat");
  appStore.setState({ screen: "characters" });
  openDialog(null);
}

export async function openServicePage(path: string): Promise<void> {
  try {
    await SystemApi.openExternal((appStore.getState().server?.base ?? DEFAULT_SERVICE_ORIGIN) + path);
  } catch {
    // The browser simply did not open.
  }
}
