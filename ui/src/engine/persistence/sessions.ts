// The sessions client: one session updated in both of its copies (the run's
// and the displayed one), the session list and search, opening, renaming,
// pinning and deleting sessions, and the switch between the chat and code
// modes' sessions. Deleting the running session stops its run first, through
// the run's handle below.

import { currentBucket } from "./buckets";
import { randomId } from "../ids";
import type { JsonValue } from "../json";
import { isDiscarded, markDiscard, stopAndWait } from "../run/activeRun";
import { dropDrafts } from "./drafts";
import { flushPendingSaves, forgetForDelete, readFailureCause, rememberSession, saveFailedText, sessionChanged } from "./saving";
import {
  metaOf,
  newSessionDocument,
  readSessionDocument,
  readSessionList,
  type SessionDocument,
} from "./sessionDocument";
import { changeSettings } from "../settings";
import type { Mode, PermMode } from "./settingsDocument";
import { hasHost, listen } from "../ipc";
import { appStore, type AppState, type SearchUnread } from "../store";
import { showToast } from "../toasts";
import type { Turn, TurnBlock } from "../turn";
import { StoreApi } from "../wrappers";
import { isJsonObject } from "../json";
import { t } from "../../i18n";

export type SessionChange = (doc: SessionDocument) => SessionDocument;

/**
 * Applies a change to the run's copy when the run works in the session and to
 * the displayed copy when it is displayed; when both, the run's changed copy
 * becomes the displayed one too. One state change.
 */
export function updateSession(id: string, change: SessionChange): void {
  const state = appStore.getState();
  const runs = state.run !== null && state.run.sessionId === id;
  const shown = state.session.id === id;
  if (!runs && !shown) return;
  const next: Partial<AppState> = {};
  let changed: SessionDocument;
  if (runs) {
    changed = change(state.run!.session);
    next.run = { ...state.run!, session: changed };
    // A discarded run's session was deleted or replaced: what is displayed under its id is no longer its copy.
    if (shown && !isDiscarded()) next.session = changed;
  } else {
    changed = change(state.session);
    next.session = changed;
  }
  appStore.setState(next);
  sessionChanged(changed);
}

function replaceLast<T extends { id: string }>(items: readonly T[], id: string, change: (item: T) => T): T[] | null {
  for (let index = items.length - 1; index >= 0; index -= 1) {
    if (items[index]!.id !== id) continue;
    const copy = items.slice();
    copy[index] = change(items[index]!);
    return copy;
  }
  return null;
}

/** Changes one turn of the session and sets the session's `updatedAt`. */
export function updateTurn(id: string, turnId: string, change: (turn: Turn) => Turn, now = Date.now()): void {
  updateSession(id, (doc) => {
    const turns = replaceLast(doc.turns, turnId, change);
    return turns ? { ...doc, turns, updatedAt: now } : doc;
  });
}

/** Changes one block of a turn and sets the session's `updatedAt`. */
export function updateBlock(id: string, turnId: string, blockId: string, change: (block: TurnBlock) => TurnBlock): void {
  updateTurn(id, turnId, (turn) => {
    const blocks = replaceLast(turn.blocks, blockId, change);
    return blocks ? { ...turn, blocks } : turn;
  });
}

/** True when the run works in the displayed session. */
export function runIsDisplayed(state: AppState = appStore.getState()): boolean {
  return state.run !== null && state.run.sessionId === state.session.id;
}

/** True when the run works in a session other than the displayed one. */
export function runIsElsewhere(state: AppState = appStore.getState()): boolean {
  return state.run !== null && state.run.sessionId !== state.session.id;
}

/** The approval and the question waiting in the displayed session; null when the run works elsewhere. */
export function displayedRequests(state: AppState = appStore.getState()): { approval: unknown; question: unknown } {
  if (!runIsDisplayed(state)) return { approval: null, question: null };
  return { approval: state.run!.pendingApproval, question: state.run!.pendingQuestion };
}

/** The state of a session for the session list. */
export function sessionRunState(id: string, state: AppState = appStore.getState()): "approval" | "running" | null {
  const run = state.run;
  if (!run || run.sessionId !== id) return null;
  return run.pendingApproval || run.pendingQuestion ? "approval" : "running";
}

/** Reloads the current bucket's session list; a list that cannot be had is shown as failed, with its cause, not as empty. */
export async function listSessions(): Promise<void> {
  const bucket = currentBucket(appStore.getState());
  if (bucket === null) {
    appStore.setState({ sessions: [], sessionsError: null });
    return;
  }
  let listed: Pick<AppState, "sessions" | "sessionsError">;
  try {
    listed = { sessions: readSessionList(await StoreApi.list(bucket)), sessionsError: null };
  } catch (error) {
    listed = { sessions: [], sessionsError: readFailureCause(error) };
  }
  if (currentBucket(appStore.getState()) === bucket) appStore.setState(listed);
}

/** The hits and the chats it could not look into of a `sessions_search` answer, cleaned. */
export function readSearchAnswer(answer: unknown): { hits: string[]; unread: SearchUnread[] } {
  if (!isJsonObject(answer)) return { hits: [], unread: [] };
  const hits = Array.isArray(answer["hits"]) ? answer["hits"].filter((id): id is string => typeof id === "string") : [];
  const unread: SearchUnread[] = [];
  for (const item of Array.isArray(answer["unread"]) ? answer["unread"] : []) {
    if (!isJsonObject(item) || typeof item["id"] !== "string" || typeof item["error"] !== "string") continue;
    unread.push({ id: item["id"], title: typeof item["title"] === "string" ? item["title"] : "", error: item["error"] });
  }
  return { hits, unread };
}

/**
 * Searches the current bucket's chats. The chats the store could not look
 * into are kept beside the hits, and a refused search keeps its cause: neither
 * is shown as "no results".
 */
export async function searchSessions(query: string): Promise<void> {
  const bucket = currentBucket(appStore.getState());
  if (bucket === null || query.trim().length === 0) {
    appStore.setState({ searchHits: null, searchUnread: [], searchError: null });
    return;
  }
  let found: Pick<AppState, "searchHits" | "searchUnread" | "searchError">;
  try {
    const { hits, unread } = readSearchAnswer(await StoreApi.search(bucket, query));
    found = { searchHits: hits, searchUnread: unread, searchError: null };
  } catch (error) {
    found = { searchHits: [], searchUnread: [], searchError: readFailureCause(error) };
  }
  if (currentBucket(appStore.getState()) === bucket) appStore.setState(found);
}

let hearingRebuilds: Promise<void> | null = null;

/** The most lists kept aside by earlier rebuilds that a notice names, as the store keeps them. */
const MOST_EARLIER_LISTS = 8;

/** Lets the rebuilds be heard again (a new host); for tests. */
export function resetListRebuilds(): void {
  hearingRebuilds = null;
}

/**
 * Once per page: hears the store tell that a bucket's chat list was rebuilt
 * (its own list being damaged), which it tells once, on the list that follows.
 */
export function hearListRebuilds(): Promise<void> {
  hearingRebuilds ??= (async () => {
    if (!hasHost()) return;
    try {
      await listen<unknown>("sessions-rebuilt", (payload) => {
        if (!isJsonObject(payload) || typeof payload["bucket"] !== "string") return;
        const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
        // A rebuild is told whatever it names: a name that is no text is none.
        const aside = typeof payload["aside"] === "string" ? payload["aside"] : "";
        const cause = payload["cause"] === "missing" || payload["cause"] === "incomplete" ? payload["cause"] : "damaged";
        const folder = typeof payload["folder"] === "string" ? payload["folder"] : aside.slice(0, Math.max(0, aside.lastIndexOf("/")));
        const named = payload["earlier"];
        // Each name once (it keys its line), and not the aside again.
        const names = Array.isArray(named) ? named.filter((name): name is string => typeof name === "string" && name !== "" && name !== aside) : [];
        const earlier = [...new Set(names)].slice(0, MOST_EARLIER_LISTS);
        appStore.setState({
          listRebuilt: { bucket: payload["bucket"], cause, aside, earlier, folder, listed: count(payload["listed"]), unread: count(payload["unread"]) },
        });
      });
    } catch {
      // The list still shows; the rebuild goes untold.
    }
  })();
  return hearingRebuilds;
}

/**
 * Puts a document on display. Pending saves are written first, so replacing
 * the displayed session never loses one.
 */
export function displaySession(doc: SessionDocument, permMode: PermMode = appStore.getState().settings.defaultMode): void {
  void flushPendingSaves();
  appStore.setState({ session: doc, permMode });
}

/** A new, empty session of the displayed mode, with the default permission mode. */
export function newSession(): void {
  displaySession(newSessionDocument(appStore.getState().mode, randomId()));
  appStore.setState({ screen: "conversation" });
}

/**
 * Empties the session search. A new session the user asks for does, or the
 * list would go on hiding what does not match the search, the new session
 * first; a mode or project switch keeps it and searches again.
 */
export function clearSessionSearch(): void {
  appStore.setState({ searchText: "", searchHits: null });
}

/** A new session the user asked for, with the session search emptied. */
export function startNewSession(): void {
  clearSessionSearch();
  newSession();
}

/** Displays the run's live copy of its session, with the run's permission mode. */
export function displayRunCopy(): void {
  const run = appStore.getState().run!;
  displaySession(run.session, run.permMode);
}

let openCount = 0;

/** Displays a stored session; the run's live copy when the run works in it. */
export async function openSession(id: string): Promise<void> {
  appStore.setState({ screen: "conversation" });
  const before = appStore.getState();
  if (before.run?.sessionId === id) {
    displayRunCopy();
    return;
  }
  const bucket = currentBucket(before);
  if (bucket === null) return;
  const leavingRun = runIsDisplayed(before);
  const shownBefore = before.session.id;
  const number = ++openCount;
  let stored: JsonValue;
  try {
    stored = await StoreApi.load(bucket, id);
    if (!isJsonObject(stored)) throw new Error("not a session document");
  } catch (error) {
    // The store names the file and what is wrong with it.
    if (number === openCount) showToast("error", t("toast.sessionLoadFailedCause", { cause: readFailureCause(error) }));
    return;
  }
  const now = appStore.getState();
  // Dropped when another open came later, or the bucket or the displayed session changed meanwhile.
  if (number !== openCount || currentBucket(now) !== bucket || now.session.id !== shownBefore) return;
  if (now.run?.sessionId === id) {
    displayRunCopy();
    return;
  }
  rememberSession(id);
  displaySession(readSessionDocument(stored, id), leavingRun ? now.settings.defaultMode : now.permMode);
}

/** Shows the other mode's sessions, with a new empty session of that mode. */
export function switchMode(mode: Mode): void {
  if (appStore.getState().mode === mode) {
    appStore.setState({ screen: "conversation" });
    return;
  }
  appStore.setState({ mode, searchHits: null, screen: "conversation" });
  displaySession(newSessionDocument(mode, randomId()));
  void changeSettings({ lastMode: mode });
  void listSessions();
}

/** Stores a new title; a refusal keeps the stored one and says why. */
export async function renameSession(id: string, title: string): Promise<void> {
  const bucket = currentBucket(appStore.getState());
  if (bucket === null || title.trim().length === 0) return;
  try {
    await StoreApi.rename(bucket, id, title);
  } catch (error) {
    showToast("error", saveFailedText(error, "toast.renameFailed"));
    await listSessions();
    return;
  }
  const trimmed = title.trim();
  updateSession(id, (doc) => ({ ...doc, title: trimmed }));
  await listSessions();
}

/**
 * Deletes a session; a run working in it is stopped first and never saves it
 * again. A refusal says why, and the session stays as the store keeps it.
 */
export async function deleteSession(id: string): Promise<void> {
  const state = appStore.getState();
  const bucket = currentBucket(state);
  if (bucket === null) return;
  let runBucket: string | null = null;
  if (state.run?.sessionId === id) {
    runBucket = state.run.bucket || null;
    markDiscard();
    await stopAndWait();
  }
  const keep = forgetForDelete(id);
  try {
    await StoreApi.remove(runBucket ?? bucket, id);
  } catch (error) {
    keep();
    showToast("error", saveFailedText(error, "toast.deleteFailed"));
    await listSessions();
    return;
  }
  await dropDrafts([id]);
  if (appStore.getState().session.id === id) newSession();
  await listSessions();
}

/** Pins an unpinned session, unpins a pinned one; a refusal changes nothing and says why. */
export async function togglePin(id: string): Promise<void> {
  const state = appStore.getState();
  const bucket = currentBucket(state);
  if (bucket === null) return;
  const runs = state.run?.sessionId === id;
  let doc: SessionDocument | null = runs ? state.run!.session : state.session.id === id ? state.session : null;
  const listedPinned = Boolean(state.sessions.find((entry) => entry.id === id)?.pinnedAt);
  if (doc === null) {
    try {
      doc = readSessionDocument(await StoreApi.load(bucket, id), id);
    } catch (error) {
      showToast("error", saveFailedText(error, listedPinned ? "toast.unpinFailed" : "toast.pinFailed"));
      return;
    }
  }
  const pinnedAt = doc.pinnedAt ? null : Date.now();
  const pinned: SessionDocument = { ...doc, pinnedAt };
  if (pinned.turns.length > 0) {
    const saveBucket = runs && state.run!.bucket ? state.run!.bucket : bucket;
    try {
      await StoreApi.save(saveBucket, id, metaOf(pinned) as unknown as JsonValue, pinned as unknown as JsonValue);
    } catch (error) {
      showToast("error", saveFailedText(error, pinnedAt === null ? "toast.unpinFailed" : "toast.pinFailed"));
      await listSessions();
      return;
    }
  }
  updateSession(id, (copy) => ({ ...copy, pinnedAt }));
  await listSessions();
  showToast("success", t(pinnedAt === null ? "chatx.unpinnedDone" : "chatx.pinnedDone"));
}
