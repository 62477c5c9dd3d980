// The actions the conversation view starts that live outside it: picking a
// project, sending a prompt, and the dialogs its notices and chips open.

import { initPrompt } from "../../engine/context";
import { runHooks } from "../../engine/runHooks";
import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { ProjectApi } from "../../engine/wrappers";

/** Lets the user pick a folder and opens it as the project; a failed pick counts as no choice. */
export async function pickProject(): Promise<void> {
  let path: unknown = null;
  try {
    path = await ProjectApi.pick();
  } catch {
    return;
  }
  if (typeof path === "string" && path.length > 0) await runHooks.openProject(path, false);
}

/** Sends a prompt as a new turn; "/init" sends its full prompt and shows "/init". */
export function submitPrompt(text: string): Promise<void> {
  if (text === "/init") return runHooks.send(initPrompt(appStore.getState().settings.lang), text);
  return runHooks.send(text, text);
}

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
