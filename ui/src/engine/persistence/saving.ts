// Saving sessions: at once, or through the scheduler that writes a session at
// most every 1,200 ms while it runs, and the flush that writes everything
// still pending.
//
// A save is never lost: a scheduled save keeps the bucket it was scheduled
// under and writes its session's latest state even when, by the time it
// fires, the session is no longer displayed or the run record is gone. A
// refused save stays pending until the session's next save or a flush, and
// tells the user once, with the cause and the data folder. A deleted, purged
// or discarded session is never written again.

import { currentBucket } from "./buckets";
import type { JsonValue } from "../json";
import nativeAnswers from "../nativeAnswers.json";
import { DocumentReloadedError } from "./readGuard";
import { isDiscarded } from "../run/activeRun";
import { listOrder, metaOf, type SessionDocument } from "./sessionDocument";
import { appStore, type AppState } from "../store";
import { causeWords, errorMessage, readStoreFailure, withoutStepWord } from "./storeFailure";
import { showToast } from "../toasts";
import { StoreApi } from "../wrappers";
import { t } from "../../i18n";

export const saveDelayMs = 1_200;

interface Pending {
  /** The bucket the session had when the save was asked for; null for none. */
  bucket: string | null;
  /** The session's latest state known here. */
  doc: SessionDocument;
  /** Set while the save waits for its time; null for a refused save waiting for the next one. */
  timer: ReturnType<typeof setTimeout> | null;
}

const pending = new Map<string, Pending>();
/** Sessions whose last save was refused; the user was told. */
const refused = new Set<string>();
/** Sessions deleted or purged: never written again (until opened from the store again). */
const forgotten = new Set<string>();
/** The number of the latest write started per session, so an older write's failure cannot mark a newer state. */
const latestWrite = new Map<string, number>();
let writeCount = 0;
/** The store's save calls and restores sent and not answered or ended yet. */
const sent = new Set<Promise<unknown>>();

/** The call (or a restore's whole work), counted among the saves sent until it answers or ends. */
export function sentSave<T>(call: Promise<T>): Promise<T> {
  sent.add(call);
  const answered = (): void => void sent.delete(call);
  call.then(answered, answered);
  return call;
}

/** The most a purge waits for the saves sent before it: the store's bound on waiting for a bucket. */
export const sentSavesWaitMs = 30_000;

/**
 * Waits until every save sent so far has answered, at most `boundMs`. A purge
 * waits for them first: a save the store takes up after the purge would make
 * the purged bucket again, holding that chat.
 */
export function sentSavesAnswered(boundMs = sentSavesWaitMs): Promise<void> {
  if (sent.size === 0) return Promise.resolve();
  const calls = [...sent].map((call) => call.then(ignore, ignore));
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, boundMs);
    void Promise.all(calls).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

function ignore(): void {}

type Target = { bucket: string | null; doc: SessionDocument };

/**
 * Where a session is saved now and what: the run's copy under the run's
 * bucket, else the displayed copy under the current bucket (when it is of the
 * displayed mode). "discarded" when the run's session is being deleted.
 */
function liveTarget(id: string, state: AppState): Target | "discarded" | null {
  const run = state.run;
  if (run && run.sessionId === id) {
    if (isDiscarded()) return "discarded";
    return { bucket: run.bucket || null, doc: run.session };
  }
  if (state.session.id === id) {
    return { bucket: state.session.mode === state.mode ? currentBucket(state) : null, doc: state.session };
  }
  return null;
}

function putListEntries(bucket: string, docs: readonly SessionDocument[]): void {
  const state = appStore.getState();
  if (currentBucket(state) !== bucket) return;
  // One entry per session: its latest document.
  const latest = new Map(docs.map((doc) => [doc.id, doc]));
  const others = state.sessions.filter((entry) => !latest.has(entry.id));
  appStore.setState({ sessions: listOrder([...[...latest.values()].map(metaOf), ...others]) });
}

/** The store's answer for a document over its cap. */
const tooLargeAnswer = nativeAnswers.tooLarge;
const causeMaxChars = 200;

/** Why a save (or another change of the store) was refused, in the user's words where the cause is a known one, else the store's text. */
export function saveFailureCause(error: unknown): string {
  const text = errorMessage(error);
  if (text === tooLargeAnswer) return t("toast.saveCauses.tooLarge");
  const failure = readStoreFailure(error);
  const words = failure === null ? null : causeWords(failure);
  if (words !== null) return words;
  const cause = withoutStepWord(text);
  return cause.length > causeMaxChars ? `${cause.slice(0, causeMaxChars - 1)}…` : cause;
}

/** The store's word before the cause of a read that failed. */
const readFailurePrefix = nativeAnswers.stepWords.read;

/** The cause of a read that failed ("<path>: <cause>"): the store's answer without its first word; null for another error. */
export function unreadCause(error: unknown): string | null {
  const text = errorMessage(error);
  return text.startsWith(readFailurePrefix) ? text.slice(readFailurePrefix.length) : null;
}

/** Why a read failed, for a text that already says what failed: the store's answer without its first word. */
export function readFailureCause(error: unknown): string {
  return unreadCause(error) ?? errorMessage(error);
}

/**
 * The toast of a refused save: the cause and the data folder (from env_info).
 * `key` names the text: by default a chat's, which says nothing on screen is
 * lost; `values` fill its other places.
 */
export function saveFailedText(error: unknown, key = "toast.saveFailed", values: Record<string, string | number> = {}): string {
  const dir = appStore.getState().env?.["dataDir"];
  const folder = typeof dir === "string" && dir !== "" ? dir : t("toast.dataFolder");
  return t(key, { ...values, folder, cause: saveFailureCause(error) });
}

/**
 * Tells the refusals of a document that every write stores whole, in a toast
 * with the text of `key` (the cause and the data folder): only the latest
 * write's, since a later one that works stores everything; none for a write
 * that gave way to the stored document found on a new read; and not twice
 * while the same toast shows. What it returns takes each write and resolves
 * once the write has answered.
 */
export function toldRefusals(key: string): (write: Promise<unknown>) => Promise<void> {
  let latest = 0;
  return (write) => {
    const number = ++latest;
    return write.then(
      () => undefined,
      (error: unknown) => {
        if (number !== latest || error instanceof DocumentReloadedError) return;
        const text = saveFailedText(error, key);
        if (!appStore.getState().toasts.some((toast) => toast.text === text)) showToast("error", text);
      },
    );
  };
}

function refusedSave(bucket: string, doc: SessionDocument, error: unknown): void {
  if (!pending.has(doc.id)) pending.set(doc.id, { bucket, doc, timer: null });
  if (refused.has(doc.id)) return;
  refused.add(doc.id);
  showToast("error", saveFailedText(error));
}

/** Writes the document under the bucket; nothing for an untouched, forgotten or bucketless session. */
async function write(bucket: string | null, doc: SessionDocument): Promise<void> {
  if (bucket === null || doc.turns.length === 0 || forgotten.has(doc.id)) return;
  const number = ++writeCount;
  latestWrite.set(doc.id, number);
  try {
    await sentSave(StoreApi.save(bucket, doc.id, metaOf(doc) as unknown as JsonValue, doc as unknown as JsonValue));
  } catch (error) {
    if (latestWrite.get(doc.id) === number && !forgotten.has(doc.id)) refusedSave(bucket, doc, error);
    return;
  }
  if (latestWrite.get(doc.id) === number) {
    latestWrite.delete(doc.id);
    refused.delete(doc.id);
  }
  putListEntries(bucket, [doc]);
}

function takePending(id: string): Pending | undefined {
  const entry = pending.get(id);
  if (entry) {
    if (entry.timer !== null) clearTimeout(entry.timer);
    pending.delete(id);
  }
  return entry;
}

/** Writes a document under a bucket now, as a save of its session does. */
export function saveDocument(bucket: string | null, doc: SessionDocument): Promise<void> {
  takePending(doc.id);
  return write(bucket, doc);
}

/** Saves the session now. */
export function saveSession(id: string): Promise<void> {
  const target = liveTarget(id, appStore.getState());
  if (target === "discarded") return Promise.resolve();
  if (target === null) {
    // Neither running nor displayed any more: a save still pending writes its latest state.
    const entry = takePending(id);
    return entry ? write(entry.bucket, entry.doc) : Promise.resolve();
  }
  if (target.bucket !== null) takePending(id);
  return write(target.bucket, target.doc);
}

/** Saves the session in 1,200 ms, unless a save of it is pending already. */
export function scheduleSave(id: string): void {
  if (forgotten.has(id)) return;
  const existing = pending.get(id);
  if (existing?.timer) return;
  const target = liveTarget(id, appStore.getState());
  if (target === "discarded") return;
  const bucket = target?.bucket ?? existing?.bucket ?? null;
  const doc = target?.doc ?? existing?.doc;
  if (bucket === null || !doc) return;
  const entry: Pending = { bucket, doc, timer: null };
  entry.timer = setTimeout(() => {
    if (pending.get(id) !== entry) return;
    pending.delete(id);
    const live = liveTarget(id, appStore.getState());
    if (live === "discarded") return;
    void write(entry.bucket, live?.doc ?? entry.doc);
  }, saveDelayMs);
  pending.set(id, entry);
}

/** Keeps a pending save's copy current; called for every change of a session. */
export function sessionChanged(doc: SessionDocument): void {
  const entry = pending.get(doc.id);
  if (entry) entry.doc = doc;
}

/** Writes every pending save now and waits for them. */
export function flushPendingSaves(): Promise<void> {
  const entries = [...pending.values()];
  for (const entry of entries) takePending(entry.doc.id);
  return Promise.all(entries.map((entry) => write(entry.bucket, entry.doc))).then(() => undefined);
}

/**
 * Forgets a session about to be deleted, as `forgetSessions` does; what it
 * returns undoes that when the store refused the delete: the session may be
 * saved again, and a save it had waiting waits again.
 */
export function forgetForDelete(id: string): () => void {
  const waiting = pending.get(id);
  forgetSessions([id]);
  return () => {
    forgotten.delete(id);
    if (!waiting || pending.has(id)) return;
    pending.set(id, { ...waiting, timer: null });
    if (waiting.timer !== null) scheduleSave(id);
  };
}

/** Cancels the sessions' pending saves and keeps them from being written again (delete, purge). */
export function forgetSessions(ids: Iterable<string>): void {
  for (const id of ids) {
    takePending(id);
    refused.delete(id);
    latestWrite.delete(id);
    forgotten.add(id);
  }
}

/**
 * The most one restore call carries: the store's limit of sessions, and the
 * bridge's 64 MiB message, less room for the call's own members, in UTF-16
 * units of the sessions' JSON (each at most 3 bytes).
 */
const restoreCallSessions = 1_000;
export const restoreCallChars = Math.floor((64 * 1024 * 1024 - 64 * 1024) / 3);
/** A session's members in the call besides its meta and document: its id, the names, quotes and commas. */
const restoreEntryChars = 96;

export interface ReplacementSaver {
  /** Takes the next document; sends the ones before it when they fill a call. */
  add(doc: SessionDocument): Promise<void>;
  /** Sends what is left. */
  finish(): Promise<void>;
}

/**
 * Stores documents that replace their sessions whole (a restore), in the
 * order they are added and in as few calls as the bounds above allow, holding
 * no more than one call's documents: a waiting save of an old state is
 * dropped, a deleted id may be written again, `stored` hears of each document
 * once it is saved, and the first refusal reaches the caller (what was saved
 * before it stays). The session list, where it shows the bucket, takes each
 * document's entry once it is saved. The caller counts its whole work among
 * the saves sent (`sentSave`): a purge waits for the restore, not only for
 * its call in flight.
 */
export function replacementSaver(bucket: string, stored: (doc: SessionDocument) => void, total = 0): ReplacementSaver {
  let batch: SessionDocument[] = [];
  let chars = 0;
  // The calls tell the store the whole (`total` documents), so that one cut short is told at the next start.
  let done = 0;
  const send = async (last: boolean): Promise<void> => {
    const docs = batch;
    batch = [];
    chars = 0;
    for (const doc of docs) {
      takePending(doc.id);
      refused.delete(doc.id);
      forgotten.delete(doc.id);
      latestWrite.delete(doc.id);
    }
    await StoreApi.restore(
      bucket,
      docs.map((doc) => ({ id: doc.id, meta: metaOf(doc) as unknown as JsonValue, data: doc as unknown as JsonValue })),
      { total: Math.max(total, done + docs.length), done, last },
    );
    done += docs.length;
    // Where the list shows the bucket, it holds each chat once it is saved: nothing lists the bucket again.
    putListEntries(bucket, docs);
    for (const doc of docs) stored(doc);
  };
  return {
    async add(doc) {
      const size = JSON.stringify(doc).length + JSON.stringify(metaOf(doc)).length + restoreEntryChars;
      if (batch.length > 0 && (batch.length === restoreCallSessions || chars + size > restoreCallChars)) await send(false);
      batch.push(doc);
      chars += size;
    },
    async finish() {
      if (batch.length > 0) await send(true);
    },
  };
}

/** The sessions whose save is waiting under a bucket that begins with `bucketPrefix`. */
export function pendingSaveIds(bucketPrefix: string): string[] {
  return [...pending.values()].filter((entry) => entry.bucket?.startsWith(bucketPrefix)).map((entry) => entry.doc.id);
}

/** Lets a forgotten session be saved again: it was read back from the store. */
export function rememberSession(id: string): void {
  forgotten.delete(id);
}

/** Whether a save of the session is waiting (scheduled or refused). */
export function hasPendingSave(id: string): boolean {
  return pending.has(id);
}

/** Forgets every pending save and mark; for tests. */
export function resetSaving(): void {
  for (const entry of pending.values()) if (entry.timer !== null) clearTimeout(entry.timer);
  pending.clear();
  refused.clear();
  forgotten.clear();
  latestWrite.clear();
  sent.clear();
}
