// Small routines the screens share: the one text of a failed service request,
// the forced sign-out, opening settings tabs, plans, the verification dialog
// and the characters screen, links to the service's pages, saving a text file,
// and the user's stored chats. They keep no state: they read and write the
// page's store.

import { ApiError } from "../engine/errors";
import { saveDialog } from "../engine/fileDialogs";
import { switchMode } from "../engine/persistence/sessions";
import { DEFAULT_SERVICE_ORIGIN } from "../engine/service";
import { sessionExpired } from "../engine/signedOut";
import { appStore } from "../engine/store";
import { openDialog } from "../engine/toasts";
import { FileApi, SystemApi } from "../engine/wrappers";
import { toHttpUrl } from "../i18n/checks";

/** Signs the user out when the service said the sign-in is no longer valid. */
export function checkUnauthorized(error: unknown): void {
  if (error instanceof ApiError && error.kind === "unauthorized") sessionExpired();
}

export function openSettings(tab = "general"): void {
  openDialog({ kind: "settings", tab });
}

/** Signed in: the plan tab of the settings; signed out: the public plans dialog. */
export function openPlans(): void {
  if (appStore.getState().authed) openSettings("plan");
  else openDialog({ kind: "plans" });
}

export function openVerify(): void {
  openDialog({ kind: "verify" });
}

/** The characters screen, in chat mode, with any dialog closed. */
export function openCharacters(): void {
  switchMode("chat");
  appStore.setState({ screen: "characters" });
  openDialog(null);
}

function serviceBase(): string {
  return appStore.getState().server?.base ?? DEFAULT_SERVICE_ORIGIN;
}

/**
 * Opens an http(s) link, absolute or relative to the service's origin, in the
 * default browser. False for any other link and when the opening is refused.
 */
export async function openServiceLink(link: string): Promise<boolean> {
  const url = toHttpUrl(link, serviceBase());
  if (url === null) return false;
  try {
    await SystemApi.openExternal(url);
    return true;
  } catch {
    return false;
  }
}

/** Opens a page of the service (a path beginning with "/") in the default browser. */
export async function openServicePage(path: string): Promise<void> {
  try {
    await SystemApi.openExternal(serviceBase() + path);
  } catch {
    // Nothing to tell: the browser simply did not open.
  }
}

/** Saves a text through the save dialog, titled `title`: the saved file's name, or null when cancelled. */
export async function saveTextFile(name: string, text: string, title: string): Promise<string | null> {
  const saved = await FileApi.saveText(name, text, saveDialog(title));
  return typeof saved === "string" ? saved : null;
}

export { saveCustomInstructions } from "../engine/characters";
export { exportConversation, listLocalChats, loadLocalChat } from "../engine/persistence/dataActions";
export { apiErrorText } from "../engine/errorText";
