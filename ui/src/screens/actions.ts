// Small routines the screens share: the one text of a failed service request,
// the forced sign-out, opening settings tabs, plans, the verification dialog
// and the characters screen, links to the service's pages, and the user's
// stored chats. They keep no state: they read and write the page's store.

import { chatBucket } from "../engine/buckets";
import { ApiError } from "../engine/errors";
import type { JsonValue } from "../engine/json";
import { runHooks } from "../engine/runHooks";
import { DEFAULT_SERVICE_ORIGIN } from "../engine/service";
import { readSessionDocument, readSessionList } from "../engine/sessionDocument";
import { appStore, type SessionDocument, type SessionMeta } from "../engine/store";
import { cutUnits } from "../engine/text";
import { openDialog } from "../engine/toasts";
import { FileApi, StoreApi, SystemApi } from "../engine/wrappers";
import { toHttpUrl } from "../i18n/checks";
import { translator } from "../i18n";

/** Service error codes that have a text of their own. */
const codesWithText: ReadonlySet<string> = new Set([
  "invalid_input",
  "invalid_credentials",
  "rate_limited",
  "mail_unavailable",
  "invalid_token",
  "invalid_vkn",
  "payment_unavailable",
  "email_not_verified",
  "not_found",
  "conflict",
  "unauthorized",
  "account_suspended",
  "offline",
  "timeout",
  "service_unavailable",
]);

/** Error kinds whose text stands in for a code without one. */
const kindsWithText: ReadonlySet<string> = new Set(["offline", "timeout", "service_unavailable", "rate_limited"]);

/** The longest detail the generic text shows of a failure that is no service error. */
const maxDetailChars = 80;

function messageOf(value: unknown): string {
  if (typeof value === "object" && value !== null && "message" in value) {
    const message = (value as { message: unknown }).message;
    if (message !== undefined && message !== null) return String(message);
  }
  return String(value);
}

/** The one text shown for a failed request, in the interface language; never fails. */
export function apiErrorText(error: unknown): string {
  const t = translator(appStore.getState().settings.lang);
  if (error instanceof ApiError) {
    if (codesWithText.has(error.code)) return t(`apiErrors.${error.code}`);
    if (kindsWithText.has(error.kind)) return t(`apiErrors.${error.kind}`);
    return t("apiErrors.generic", { code: error.code });
  }
  return t("apiErrors.generic", { code: cutUnits(messageOf(error), maxDetailChars) });
}

/** Signs the user out when the service said the sign-in is no longer valid. */
export function checkUnauthorized(error: unknown): void {
  if (error instanceof ApiError && error.kind === "unauthorized") runHooks.sessionExpired();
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
  runHooks.switchMode("chat");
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

/** Saves a text through the save dialog: the saved file's name, or null when cancelled. */
export async function saveTextFile(name: string, text: string): Promise<string | null> {
  const saved = await FileApi.saveText(name, text);
  return typeof saved === "string" ? saved : null;
}

/** The entries of the user's chat bucket; none without an account or on failure. */
export async function listLocalChats(): Promise<SessionMeta[]> {
  const bucket = chatBucket(appStore.getState());
  if (bucket === null) return [];
  try {
    return readSessionList(await StoreApi.list(bucket));
  } catch {
    return [];
  }
}

/** One stored chat (the running copy while it runs), or null. */
export async function loadLocalChat(id: string): Promise<SessionDocument | null> {
  const state = appStore.getState();
  if (state.run && state.run.sessionId === id) return state.run.session;
  const bucket = chatBucket(state);
  if (bucket === null) return null;
  let stored: JsonValue;
  try {
    stored = await StoreApi.load(bucket, id);
  } catch {
    return null;
  }
  return readSessionDocument(stored, id);
}

export { saveCustomInstructions } from "../engine/characters";
