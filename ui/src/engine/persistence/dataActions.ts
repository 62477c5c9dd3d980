// The data actions of the settings and the session list: download every chat
// as a backup, restore from one, delete every chat on this computer, export
// one conversation, download the account's data, and the local side of
// deleting the account. Before sessions are deleted or purged, a run working
// in one of them is discarded and their waiting saves are cancelled, so
// nothing is written back into them.

import { AccountApi } from "../account";
import { bucketPrefix, chatBucket } from "./buckets";
import { writeLocalDocument } from "../characters";
import {
  backupText,
  conversationOf,
  isStoreId,
  mergePersonas,
  readBackup,
  sessionOf,
  writeBackup,
  type ReadBackupError,
} from "./chatBackup";
import { accountDataFileName, backupFileName, exportName, jsonExportOf, markdownOf, type MarkdownLabels } from "./conversationExport";
import { ApiError } from "../errors";
import { apiErrorText } from "../errorText";
import { openFileDialog, saveDialog } from "../fileDialogs";
import { isJsonObject, type JsonValue } from "../json";
import { keptCustomInstructions } from "./localDocument";
import nativeAnswers from "../nativeAnswers.json";
import { discardSessionsUnder, stopAndWait } from "../run/runControl";
import { discardRunIf } from "../run/activeRun";
import { dropDrafts } from "./drafts";
import { readFailureCause, replacementSaver, saveFailedText, sentSave, sentSavesAnswered } from "./saving";
import { readSessionDocument, readSessionEntries, type SessionDocument, type SessionMeta } from "./sessionDocument";
import { listSessions, newSession } from "./sessions";
import { failureText } from "../signIn";
import { applySignedOut, settled } from "../signedOut";
import { appStore } from "../store";
import { showToast } from "../toasts";
import { FileApi, ServiceApi, StoreApi } from "../wrappers";
import { t } from "../../i18n";

function diskError(): void {
  showToast("error", t("apiErrors.generic", { code: "disk" }));
}

/** The chat bucket's entries in the store's order; the store's error when they cannot be listed. */
async function chatEntries(bucket: string): Promise<SessionMeta[]> {
  return readSessionEntries(await StoreApi.list(bucket));
}

/** The same, none on failure: for what only shows them. */
function shownChatEntries(bucket: string): Promise<SessionMeta[]> {
  return chatEntries(bucket).catch(() => []);
}

/** The store's answer for a chat that is not there: deleted meanwhile, or without a document it can read as one. */
const chatGone = nativeAnswers.chatGone;

/**
 * A chat as it is now: the displayed copy, the run's copy, or the stored one;
 * null when it is gone; the store's error when it is there and cannot be read.
 */
async function currentChat(bucket: string, id: string, displayedFirst: boolean): Promise<SessionDocument | null> {
  const state = appStore.getState();
  if (displayedFirst && state.session.id === id) return state.session;
  if (state.run?.sessionId === id) return state.run.session;
  let stored: JsonValue;
  try {
    stored = await StoreApi.load(bucket, id);
  } catch (error) {
    if (failureText(error) === chatGone) return null;
    throw error;
  }
  return isJsonObject(stored) ? readSessionDocument(stored, id) : null;
}

/** The entries of the user's chat bucket; none without an account or on failure. */
export async function listLocalChats(): Promise<SessionMeta[]> {
  const bucket = chatBucket(appStore.getState());
  return bucket === null ? [] : shownChatEntries(bucket);
}

/** One chat of the user: the run's copy while it runs, else the stored one; null without an account or on failure. */
export async function loadLocalChat(id: string): Promise<SessionDocument | null> {
  const bucket = chatBucket(appStore.getState());
  return bucket === null ? null : currentChat(bucket, id, false).catch(() => null);
}

/** Chats and characters on this computer; `listFailed` (the store's cause) in place of the chats' count when they cannot be listed. */
export type LocalCounts = { conversations: number; personas: number } | { listFailed: string; personas: number };

/** Chats and characters on this computer: a chat list that cannot be had is told, never counted as none. */
export async function localCounts(): Promise<LocalCounts> {
  const bucket = chatBucket(appStore.getState());
  let chats: { conversations: number } | { listFailed: string };
  try {
    chats = { conversations: bucket === null ? 0 : (await chatEntries(bucket)).length };
  } catch (error) {
    chats = { listFailed: readFailureCause(error) };
  }
  return { ...chats, personas: appStore.getState().local.personas.length };
}

function savedName(answer: JsonValue): string | null {
  return typeof answer === "string" ? answer : null;
}

/**
 * Saves a backup of every chat, the characters and the custom instructions;
 * the file's name, or null (a toast says why: a chat list, or a listed chat,
 * that cannot be read saves no backup; a chat deleted meanwhile is left out).
 */
export async function downloadAllChats(): Promise<string | null> {
  try {
    const bucket = chatBucket(appStore.getState());
    const docs: SessionDocument[] = [];
    for (const entry of bucket === null ? [] : await chatEntries(bucket)) {
      const doc = await currentChat(bucket!, entry.id, false);
      if (doc) docs.push(doc);
    }
    const { local } = appStore.getState();
    const now = new Date();
    const backup = writeBackup(docs, local.personas, local.customInstructions, now);
    return savedName(await FileApi.saveText(backupFileName(now), backupText(backup), saveDialog(t("data.download"))));
  } catch (error) {
    showToast("error", apiErrorText(error));
    return null;
  }
}

export type RestoreError = ReadBackupError | "read";
export type RestoreResult =
  | { ok: false; error: RestoreError }
  | { ok: true; conversations: number; messages: number; personas: number; skipped: number };

function openRefusal(error: unknown): RestoreError {
  const text = failureText(error);
  if (text.includes("too_large")) return "too_large";
  if (text.includes("not_json")) return "not_json";
  return "read";
}

/** Asked once, before anything is saved, whether `count` stored chats may be replaced by the backup's copies. */
export type ConfirmReplace = (count: number) => Promise<boolean>;

/**
 * Restores chats and characters from a backup the user picks; null when none
 * was picked, or when the user would not let the backup replace the stored
 * chats it matches (`confirmReplace`). A chat already restored from the same
 * file is replaced, not copied. Nothing changes until the whole file has
 * passed its checks and the user has agreed; a failed save stops the restore
 * with "read" (what was saved stays).
 */
export async function restoreFromBackup(confirmReplace: ConfirmReplace): Promise<RestoreResult | null> {
  let text: JsonValue;
  try {
    text = await FileApi.openText(openFileDialog(t("data.restore")));
  } catch (error) {
    return { ok: false, error: openRefusal(error) };
  }
  if (text === null) return null;
  if (typeof text !== "string") return { ok: false, error: "read" };
  const read = readBackup(text);
  if (!read.ok) return read;
  const bucket = chatBucket(appStore.getState());
  if (bucket === null) return { ok: false, error: "read" };
  // Without the stored chats, the backup's copies of them would be saved beside them.
  let entries: SessionMeta[];
  try {
    entries = await chatEntries(bucket);
  } catch {
    return { ok: false, error: "read" };
  }
  // The stored chat a backup's conversation replaces: the one it was exported from, or the one with its id.
  const matchOf = (id: string) => entries.find((entry) => entry.externalId === id || (isStoreId(id) && entry.id === id));
  const replaced = read.backup.conversations.filter(({ id }) => matchOf(id) !== undefined).length;
  if (replaced > 0 && !(await confirmReplace(replaced))) return null;

  let messages = 0;
  let merged: ReturnType<typeof mergePersonas>;
  // Saved many at a time: the store writes its index once per call, not once per chat.
  const save = async (): Promise<ReturnType<typeof mergePersonas>> => {
    const saver = replacementSaver(
      bucket,
      (doc) => {
        if (appStore.getState().session.id === doc.id) appStore.setState({ session: doc });
      },
      read.backup.conversations.length,
    );
    for (const conversation of read.backup.conversations) {
      const doc = sessionOf(conversation, matchOf(conversation.id)?.id ?? null, appStore.getState().settings.showThinking);
      if (discardRunIf((run) => run.mode === "chat" && run.sessionId === doc.id)) await stopAndWait();
      await saver.add(doc);
      messages += conversation.messages.length;
    }
    await saver.finish();
    const local = appStore.getState().local;
    const personas = mergePersonas(local.personas, read.backup.personas);
    const fromBackup = read.backup.settings.customInstructions;
    const customInstructions =
      local.customInstructions !== null || fromBackup === null ? local.customInstructions : keptCustomInstructions(fromBackup);
    await writeLocalDocument({ personas: personas.list, customInstructions });
    return personas;
  };
  try {
    // A purge waits for the whole restore: a call it sends after the purge began would make the bucket again.
    merged = await sentSave(save());
  } catch {
    return { ok: false, error: "read" };
  }
  // The list already holds the chats saved: each call put them there.
  return {
    ok: true,
    conversations: read.backup.conversations.length,
    messages,
    personas: merged.added,
    skipped: merged.skipped,
  };
}

/** The one error of an action that found the chats unlisted: nothing was done, and why. */
function toldUnlisted(error: unknown): void {
  showToast("error", t("data.deleteAllUnlisted", { reason: apiErrorText(error) }));
}

/** Whether the user's chats can be listed now; when they cannot, an error says why. */
export async function chatsListed(): Promise<boolean> {
  const bucket = chatBucket(appStore.getState());
  if (bucket === null) return true;
  try {
    await chatEntries(bucket);
    return true;
  } catch (error) {
    toldUnlisted(error);
    return false;
  }
}

/**
 * Deletes every chat of the user on this computer; answers how many were
 * removed, or null when some were not (the chats could not be listed, or the
 * store refused to remove some): one error says why.
 */
export async function deleteAllChats(): Promise<number | null> {
  const bucket = chatBucket(appStore.getState());
  if (bucket === null) return 0;
  discardSessionsUnder(bucket);
  if (appStore.getState().run?.mode === "chat") await stopAndWait();
  let entries: SessionMeta[];
  try {
    entries = await chatEntries(bucket);
  } catch (error) {
    toldUnlisted(error);
    return null;
  }
  discardSessionsUnder(bucket, entries.map((entry) => entry.id));
  const removed: string[] = [];
  let refusal: unknown = null;
  for (const entry of entries) {
    try {
      await StoreApi.remove(bucket, entry.id);
      removed.push(entry.id);
    } catch (error) {
      refusal ??= error;
    }
  }
  await dropDrafts(removed);
  if (appStore.getState().mode === "chat") newSession();
  await listSessions();
  if (removed.length === entries.length) return removed.length;
  showToast("error", saveFailedText(refusal, "data.deleteAllFailed", { count: entries.length - removed.length }));
  return null;
}

export function markdownLabels(): MarkdownLabels {
  return {
    user: t("turn.you"),
    exportedAt: t("chatx.exportedAt"),
    character: t("persona.label"),
    stopped: t("chatx.stopped"),
    failed: t("chatx.failed"),
    thinking: t("chatx.thinking"),
    seconds: t("chatx.thinkingSeconds"),
  };
}

/** Saves one chat as Markdown or JSON; the file's name, or null (a toast says why, unless the chat is gone). */
export async function exportConversation(id: string, format: "md" | "json"): Promise<string | null> {
  const bucket = chatBucket(appStore.getState());
  if (bucket === null) return null;
  try {
    const doc = await currentChat(bucket, id, true);
    if (!doc) return null;
    const conversation = conversationOf(doc);
    const now = new Date();
    const content =
      format === "md" ? markdownOf(conversation, markdownLabels(), now) : JSON.stringify(jsonExportOf(conversation, now), null, 2);
    const title = t(format === "md" ? "chatx.exportMd" : "chatx.exportJson");
    const name = savedName(await FileApi.saveText(exportName(doc.title, format), content, saveDialog(title)));
    if (name !== null) showToast("success", t("chatx.exported", { file: name }));
    return name;
  } catch (error) {
    showToast("error", apiErrorText(error));
    return null;
  }
}

/** Saves the account data the service exports; the file's name, or null. A reply without data saves nothing. */
export async function downloadAccountData(): Promise<string | null> {
  try {
    const data = await AccountApi.exportData();
    if (!isJsonObject(data)) throw new ApiError("invalid_response", 200);
    return savedName(await FileApi.saveText(accountDataFileName(new Date()), JSON.stringify(data, null, 2), saveDialog(t("data.export"))));
  } catch (error) {
    showToast("error", apiErrorText(error));
    return null;
  }
}

/**
 * Deletes the account with the password; null when it was deleted, else the
 * text the account screen shows. Every chat, code session, character and the
 * custom instructions of the user on this computer are purged.
 */
export async function deleteAccount(password: string): Promise<string | null> {
  try {
    await AccountApi.deleteAccount(password);
  } catch (error) {
    return error instanceof ApiError && error.code === "invalid_credentials" ? t("apiErrors.invalid_credentials") : apiErrorText(error);
  }
  // The native side drops the token only on a 200; the account is gone on any 2xx.
  await settled(ServiceApi.logout());
  const prefix = bucketPrefix(appStore.getState());
  if (prefix !== null) discardSessionsUnder(prefix);
  await stopAndWait();
  let purged = true;
  if (prefix !== null) {
    await sentSavesAnswered();
    try {
      await StoreApi.purge(prefix);
    } catch {
      purged = false;
    }
  }
  applySignedOut();
  if (!purged) diskError();
  showToast("success", t("account.deleted"));
  return null;
}
