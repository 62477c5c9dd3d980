// What the user typed in the composer and has not sent, kept per session:
// switching sessions (or going to the one that runs) shows each session's own
// text, and sending empties it. File mentions are part of the text.
//
// The drafts also outlive the page: the user's `drafts` document keeps them,
// written whole a moment after typing stops (and at once when the drafts of
// deleted chats go), so that a page that crashed, or a quit and a new start,
// gives them back. A draft typed in a new chat that was never stored comes
// back in the new chat of the same bucket at the next start.

import { bucketPrefix, currentBucket } from "./buckets";
import { isJsonObject, ownMember, readEntries, type JsonValue } from "../json";
import { storedDocuments } from "./readGuard";
import { sentSave, toldRefusals } from "./saving";
import { appStore, type AppState, type Draft } from "../store";
import { cutUnits } from "../text";
import { StoreApi } from "../wrappers";

/** The pause in typing after which the drafts are written. */
export const draftsWriteDelayMs = 800;
/** The longest a stretch of typing without a pause waits to be written. */
export const draftsWriteMaxDelayMs = 5_000;
/** The most of one draft that is kept on disk. */
export const draftMaxChars = 100_000;
/** The most of the document's JSON text, in UTF-16 units at 3 bytes each: the store's cap of a local document, less some room. */
export const draftsMaxUnits = Math.floor((8 * 1024 * 1024 - 64 * 1024) / 3);
/** The most entries read from a stored document. */
const draftsReadMax = 2_000;

/** The draft of the session `id`; empty when it has none. */
export function draftOf(state: Pick<AppState, "drafts">, id: string): string {
  return Object.hasOwn(state.drafts, id) ? state.drafts[id]!.text : "";
}

/** The key of the user's drafts document; null without an account. */
export function draftsKey(state: Pick<AppState, "user" | "settings">): string | null {
  const prefix = bucketPrefix(state);
  return prefix === null ? null : `${prefix}drafts`;
}

function readDraft(entry: unknown): [string, Draft] | null {
  if (!isJsonObject(entry)) return null;
  const session = ownMember(entry, "session");
  const text = ownMember(entry, "text");
  if (typeof session !== "string" || !/^[a-z0-9-]{1,64}$/.test(session) || typeof text !== "string" || text === "") return null;
  const bucket = ownMember(entry, "bucket");
  const at = ownMember(entry, "at");
  return [
    session,
    {
      text: cutUnits(text, draftMaxChars),
      bucket: typeof bucket === "string" ? bucket : null,
      fresh: ownMember(entry, "fresh") === true,
      at: typeof at === "number" && Number.isFinite(at) ? at : 0,
    },
  ];
}

/** The drafts of a stored document (any JSON value); none for one that is not a drafts document. */
export function readDraftsDocument(value: unknown): Record<string, Draft> {
  const list = isJsonObject(value) ? ownMember(value, "drafts") : undefined;
  const entries = readEntries(Array.isArray(list) ? list.slice(0, draftsReadMax) : [], readDraft);
  const drafts: Record<string, Draft> = {};
  for (const [id, draft] of entries) if (!Object.hasOwn(drafts, id) || drafts[id]!.at < draft.at) drafts[id] = draft;
  return drafts;
}

/**
 * The document that keeps the drafts: the latest first, each cut to its most,
 * of the drafts of new chats only the latest of each bucket, and no more than
 * fits its bound (the oldest are left out).
 */
export function draftsDocument(drafts: Readonly<Record<string, Draft>>): JsonValue {
  const kept: JsonValue[] = [];
  const freshBuckets = new Set<string | null>();
  let units = 0;
  for (const [session, draft] of Object.entries(drafts).sort(([, a], [, b]) => b.at - a.at)) {
    if (draft.fresh) {
      if (freshBuckets.has(draft.bucket)) continue;
      freshBuckets.add(draft.bucket);
    }
    const entry = { session, bucket: draft.bucket, fresh: draft.fresh, at: draft.at, text: cutUnits(draft.text, draftMaxChars) };
    const size = JSON.stringify(entry).length + 1;
    if (units + size > draftsMaxUnits) continue;
    units += size;
    kept.push(entry);
  }
  return { drafts: kept };
}

let timer: ReturnType<typeof setTimeout> | null = null;
/** When the first change not yet written was made; null when all are written. */
let dirtySince: number | null = null;
const tellRefusal = toldRefusals("toast.draftsSaveFailed");

/** Writes the drafts now, whole, under the user's key; resolves once written (a refusal is told, never thrown). */
export function writeDrafts(): Promise<void> {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  dirtySince = null;
  const state = appStore.getState();
  const key = draftsKey(state);
  if (key === null) return Promise.resolve();
  const doc = draftsDocument(state.drafts);
  const name = `local:${key}`;
  const write = storedDocuments.write(
    name,
    () => StoreApi.localRead(key),
    (stored) => mergeStored(key, stored),
    () => StoreApi.localWrite(key, doc),
  );
  // A purge waits for it, as for the sessions' saves.
  return tellRefusal(sentSave(write));
}

/** Writes the drafts a moment after the last change, and at least every few seconds while they change. */
function scheduleWrite(): void {
  const now = Date.now();
  dirtySince ??= now;
  if (timer !== null) clearTimeout(timer);
  const wait = Math.max(0, Math.min(draftsWriteDelayMs, dirtySince + draftsWriteMaxDelayMs - now));
  timer = setTimeout(() => void writeDrafts(), wait);
}

/** Writes the drafts now when a write waits (quit, page hide, sign-out). */
export function flushDrafts(): Promise<void> {
  return timer === null ? Promise.resolve() : writeDrafts();
}

/** Drops a waiting write: the drafts it would write belong to a user signed out or purged. */
export function cancelDraftsWrite(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  dirtySince = null;
}

/** Sets the draft of the session `id`; an empty text removes it. Written a moment later. */
export function setDraft(id: string, text: string): void {
  const state = appStore.getState();
  if (draftOf(state, id) === text) return;
  const drafts = { ...state.drafts };
  if (text === "") {
    delete drafts[id];
  } else {
    const shown = state.session.id === id ? state.session : null;
    const before = Object.hasOwn(drafts, id) ? drafts[id]! : null;
    drafts[id] = {
      text,
      bucket: shown ? (shown.mode === state.mode ? currentBucket(state) : null) : (before?.bucket ?? null),
      fresh: shown ? shown.turns.length === 0 : (before?.fresh ?? false),
      at: Date.now(),
    };
  }
  appStore.setState({ drafts });
  scheduleWrite();
}

/** Drops the drafts of the sessions `ids` (deleted ones) and writes the document at once; resolves once written. */
export function dropDrafts(ids: Iterable<string>): Promise<void> {
  const drafts = { ...appStore.getState().drafts };
  let dropped = false;
  for (const id of ids) {
    if (!Object.hasOwn(drafts, id)) continue;
    delete drafts[id];
    dropped = true;
  }
  if (!dropped) return Promise.resolve();
  appStore.setState({ drafts });
  return writeDrafts();
}

/** Puts the stored drafts beside the page's own (which win: they were typed since). */
function mergeStored(key: string, stored: JsonValue): void {
  const state = appStore.getState();
  if (draftsKey(state) !== key) return;
  appStore.setState({ drafts: { ...readDraftsDocument(stored), ...state.drafts } });
}

/**
 * Reads the user's drafts document into the page. When the shown session is
 * a new one without a draft, it takes the place of the latest draft typed in
 * a new chat of its bucket, so that draft shows again.
 */
export async function loadDrafts(): Promise<void> {
  const key = draftsKey(appStore.getState());
  if (key === null) return;
  let stored: JsonValue;
  try {
    stored = await storedDocuments.read(`local:${key}`, () => StoreApi.localRead(key));
  } catch {
    return;
  }
  mergeStored(key, stored);
  const state = appStore.getState();
  if (draftsKey(state) !== key) return;
  const shown = state.session;
  const bucket = shown.mode === state.mode ? currentBucket(state) : null;
  if (shown.turns.length > 0 || draftOf(state, shown.id) !== "" || bucket === null || state.run?.sessionId === shown.id) return;
  // A listed chat is stored: an empty copy of it must never be shown (and saved) in its place.
  const listed = new Set(state.sessions.map((entry) => entry.id));
  let latest: [string, Draft] | null = null;
  for (const entry of Object.entries(state.drafts)) {
    const [id, draft] = entry;
    if (draft.fresh && draft.bucket === bucket && !listed.has(id) && (latest === null || draft.at > latest[1].at)) latest = entry;
  }
  if (latest !== null) appStore.setState({ session: { ...shown, id: latest[0] } });
}
