// The files a turn changed, and rewind: putting the files changed since a
// turn back as they were before it, and telling the model so.
//
// A turn counts as rewound only when every one of its paths was restored; a
// turn with a file that could not be restored keeps its rewind offer and
// names those files in `rewindFailed`, so a later rewind tries them again.

import { isJsonObject, type JsonValue } from "../json";
import nativeAnswers from "../nativeAnswers.json";
import { currentBucket } from "../persistence/buckets";
import { saveDocument, saveSession } from "../persistence/saving";
import { readSessionDocument, type SessionDocument } from "../persistence/sessionDocument";
import { updateSession, updateTurn } from "../persistence/sessions";
import { markFileListStale } from "../projects";
import { showBusyHint } from "./runningSession";
import { appStore, type AppState } from "../store";
import { showToast } from "../toasts";
import { shownPathOf, writtenIds, type FileChange, type Snapshot, type Turn, type WrittenIds } from "../turn";
import { cutUnits } from "../text";
import { unanswered, within } from "../within";
import { ProjectApi, StoreApi } from "../wrappers";
import { t } from "../../i18n";

/** The change with the ids of the file now at its path and of its folder (none: unknown). */
function withIds(change: FileChange, written: WrittenIds): FileChange {
  const next: FileChange = { ...change };
  delete next.fileId;
  delete next.folderId;
  delete next.newHash;
  return { ...next, ...writtenIds(written) };
}

/**
 * Records a write or edit: the first change of a path keeps its snapshot, a later one replaces only `after` and the
 * ids of what it wrote.
 */
export function recordFileChange(
  sessionId: string,
  turnId: string,
  path: string,
  before: Snapshot | null,
  after: string,
  written: WrittenIds = {},
  shownPath?: string,
): void {
  // Kept only where it differs from the path.
  const shown = shownPath === undefined || shownPath === path ? {} : { shownPath };
  updateTurn(sessionId, turnId, (turn) => {
    const index = turn.changes.findIndex((change) => change.path === path);
    const changes =
      index < 0
        ? [...turn.changes, withIds({ path, ...shown, before, after }, written)]
        : turn.changes.map((change, at) => (at === index ? withIds({ ...change, ...shown, after }, written) : change));
    return { ...turn, changes };
  });
}

/** The changes of a turn a rewind still has to undo: none once it is rewound, else those not restored yet. */
function changesToRewind(turn: Turn): FileChange[] {
  if (turn.rewound) return [];
  const failed = turn.rewindFailed;
  return failed === undefined ? turn.changes : turn.changes.filter((change) => failed.includes(change.path));
}

/**
 * The files a rewind from the turn restores, in the order first met, each with its snapshot from the earliest turn
 * not yet rewound that changed it, and what the latest left there: its content and ids (the file standing there now
 * and its folder). A file an earlier rewind of a turn restored is done with: only those it could not are tried again.
 */
export function filesToRewind(turns: readonly Turn[], index: number): FileChange[] {
  const files = new Map<string, FileChange>();
  for (const turn of turns.slice(index)) {
    for (const change of changesToRewind(turn)) {
      const first = files.get(change.path);
      files.set(change.path, first === undefined ? change : { ...withIds(first, change), after: change.after });
    }
  }
  return [...files.values()];
}

/**
 * After a rewind wrote files back: the latest earlier change of each such path still to be undone (in a turn before
 * `fromId`) takes the ids of the file now standing there and of its folder, so that a later rewind of it is held to
 * them.
 */
function withRewrittenIds(turns: readonly Turn[], fromId: string, rewritten: ReadonlyMap<string, WrittenIds>): Turn[] {
  const end = turns.findIndex((turn) => turn.id === fromId);
  const latest = new Map<string, number>();
  turns.slice(0, Math.max(end, 0)).forEach((turn, at) => {
    for (const change of changesToRewind(turn)) if (rewritten.has(change.path)) latest.set(change.path, at);
  });
  return turns.map((turn, at) => {
    if (![...latest.values()].includes(at)) return turn;
    const changes = turn.changes.map((change) =>
      latest.get(change.path) === at ? withIds(change, rewritten.get(change.path) ?? {}) : change,
    );
    return { ...turn, changes };
  });
}

// The words of an undo's two refusals the page tells apart (nativeAnswers.json),
// before and after the file they name.
function aroundFile(words: string): [string, string] {
  const at = words.indexOf("{}");
  return [words.slice(0, at), words.slice(at + 2)];
}
const [changedBefore, changedAfter] = aroundFile(nativeAnswers.undoChanged);
const [asideBefore, asideAfter] = aroundFile(nativeAnswers.leftAside);
const inPattern = (words: string): string => words.replace(/[.*+?^${}()|[\]\\]/gu, "\\$&");
const asideEnding = new RegExp(`\\.vexlo-[0-9a-f]+\\.tmp${inPattern(asideAfter)}$`, "u");
const asideAnywhere = new RegExp(`${inPattern(asideBefore)}(.*)${inPattern(asideAfter)}$`, "su");

/**
 * Whether an undo's refusal says the file changed since the turn left it (the user's work since is never written
 * over): the native refusal's own words.
 */
export function changedSince(error: unknown): boolean {
  return typeof error === "string" && error.startsWith(changedBefore) && error.includes(changedAfter);
}

/**
 * Where an undo's refusal says the file it found at `shown` was left (taken aside, it could not go back): the native
 * refusal's own words, or null. The name is one the undo gave in the file's folder, the file's name (cut short) between
 * a "." and its own ending, read back from the refusal's end: the file's name, and a link's the refusal names, may hold
 * the refusal's words themselves. A change a stored chat keeps by another form of its path than the undo names
 * ("./a.txt") is read from the first such words.
 */
export function leftAsideAt(error: unknown, shown: string): string | null {
  if (typeof error !== "string") return null;
  const ending = asideEnding.exec(error);
  if (ending === null) return null;
  const cut = shown.lastIndexOf("/") + 1;
  const [folder, name] = [shown.slice(0, cut), shown.slice(cut)];
  const before = error.slice(0, ending.index);
  for (let length = name.length; length >= 0; length--) {
    const at = `${folder}.${name.slice(0, length)}`;
    if (before.endsWith(asideBefore + at)) return at + ending[0].slice(0, ending[0].length - asideAfter.length);
  }
  return asideAnywhere.exec(error)?.[1] ?? null;
}

/** The user told where a file found at `shown` was left, where the refusal says so. */
function leftAsideText(shown: string, error: unknown): string | null {
  const at = leftAsideAt(error, shown);
  return at === null ? null : t("turn.rewindLeftAside", { file: shown, at });
}

/** The user told where the file a restore wrote over was left when it could not be removed, where the answer says so. */
function leftOverText(shown: string, answer: JsonValue): string | null {
  const at = isJsonObject(answer) ? answer["leftover"] : undefined;
  return typeof at === "string" ? t("turn.rewindLeftOver", { file: shown, at }) : null;
}

/** The user told `n` files were rewound, warned of any `notes` on where files were left. */
function toastRewound(n: number, notes: readonly string[]): void {
  const done = t("turn.rewindDone", { n });
  if (notes.length === 0) showToast("success", done);
  else showToast("warn", [done, ...notes].join(" "));
}

const noteQuoteChars = 120;

/**
 * How long a rewind waits for one file's restore. A restore writes back one file of a few MiB at most: one still
 * unanswered by then waits on a disk or folder that does not answer, and the user gets the rewind back.
 */
export const restoreWaitMs = 60_000;

/** The turn marked by what a rewind left of its files: rewound when none, else the files still to restore. */
function withNotRestored(turn: Turn, notRestored: readonly string[]): Turn {
  const next: Turn = { ...turn };
  if (notRestored.length === 0) {
    next.rewound = true;
    delete next.rewindFailed;
  } else {
    next.rewindFailed = [...notRestored];
  }
  return next;
}

/**
 * Changes a session where it lives: the open copy, else the stored one (under `bucket`), read once a save of it still
 * pending is written, so that neither loses the other's change. A session no longer stored is left.
 */
async function changeSession(bucket: string | null, id: string, change: (doc: SessionDocument) => SessionDocument): Promise<void> {
  const open = (): boolean => {
    const state = appStore.getState();
    return state.session.id === id || state.run?.sessionId === id;
  };
  if (!open()) {
    if (bucket === null) return;
    await saveSession(id);
    let stored: SessionDocument;
    try {
      stored = readSessionDocument(await StoreApi.load(bucket, id), id);
    } catch {
      return;
    }
    if (!open()) {
      await saveDocument(bucket, change(stored));
      return;
    }
  }
  updateSession(id, change);
  await saveSession(id);
}

/**
 * A restore that answered after its rewind gave up waiting: the file is restored after all. The turns the rewind
 * covered no longer name it, the latest earlier change of it takes the ids of what stands there now, and the model
 * is told, in the session open or as stored.
 */
function restoredLate(
  bucket: string | null,
  sessionId: string,
  fromId: string,
  turnIds: ReadonlySet<string>,
  path: string,
  shown: string,
  answer: JsonValue,
  note: string,
): Promise<void> {
  const ids = isJsonObject(answer) ? writtenIds(answer) : {};
  const rewritten = new Map<string, WrittenIds>(ids.fileId !== undefined ? [[path, ids]] : []);
  const recorded = changeSession(bucket, sessionId, (doc) => {
    const turns = withRewrittenIds(doc.turns, fromId, rewritten).map((turn) =>
      turnIds.has(turn.id) && turn.rewindFailed?.includes(path)
        ? withNotRestored(turn, turn.rewindFailed.filter((failed) => failed !== path))
        : turn,
    );
    return { ...doc, turns, pendingNotes: [...doc.pendingNotes, note] };
  });
  markFileListStale();
  const leftOver = leftOverText(shown, answer);
  toastRewound(1, leftOver === null ? [] : [leftOver]);
  return recorded;
}

/**
 * The restores still under way after their rewind stopped waiting, by session and path: a later rewind of the session
 * waits for them first, so that it sends no file again whose restore may yet land, and works from what they left.
 */
const underWay = new Map<string, Map<string, Promise<void>>>();

function holdUnderWay(sessionId: string, path: string, late: Promise<void>): void {
  const paths = underWay.get(sessionId) ?? new Map<string, Promise<void>>();
  underWay.set(sessionId, paths);
  paths.set(path, late);
  void late.finally(() => {
    if (paths.get(path) === late) paths.delete(path);
    if (paths.size === 0 && underWay.get(sessionId) === paths) underWay.delete(sessionId);
  });
}

/** Waits, at most `restoreWaitMs`, for the session's restores still under way: the path of one still unanswered, or null. */
async function waitUnderWay(sessionId: string): Promise<string | null> {
  const paths = underWay.get(sessionId);
  if (paths === undefined) return null;
  await within(Promise.allSettled(paths.values()), restoreWaitMs);
  return underWay.get(sessionId)?.keys().next().value ?? null;
}

function rewindNote(prompt: string, restored: readonly string[]): string {
  return (
    `Note: the user rewound (undid) your file changes since the request "${cutUnits(prompt, noteQuoteChars)}". ` +
    `Restored files: ${restored.join(", ")}. Re-read files before editing them again.`
  );
}

/** Restores the files changed since the displayed session's turn at `index`; not while another rewind runs. */
export async function rewind(index: number): Promise<void> {
  const state = appStore.getState();
  if (state.run !== null) {
    showBusyHint();
    return;
  }
  if (state.rewinding) return;
  appStore.setState({ rewinding: true });
  try {
    const sessionId = state.session.id;
    if (!underWay.has(sessionId)) {
      await restoreFrom(state, index);
      return;
    }
    const pending = await waitUnderWay(sessionId);
    const now = appStore.getState();
    if (now.session.id !== sessionId) return;
    if (now.run !== null) {
      showBusyHint();
      return;
    }
    if (pending !== null) {
      const files = filesToRewind(now.session.turns, index);
      const named = (path: string): string => shownPathOf(files.find((file) => file.path === path) ?? { path });
      const rest = files.map((file) => named(file.path)).join(", ");
      showToast("error", t("turn.rewindUnanswered", { file: named(pending), files: rest }));
      return;
    }
    await restoreFrom(now, index);
  } finally {
    appStore.setState({ rewinding: false });
  }
}

async function restoreFrom(state: AppState, index: number): Promise<void> {
  const project = state.project;
  if (!project) return;
  const session = state.session;
  const bucket = session.mode === state.mode ? currentBucket(state) : null;
  const from = session.turns[index];
  if (!from) return;

  const restored: string[] = [];
  const failed = new Set<string>();
  const changed = new Set<string>();
  const rewritten = new Map<string, WrittenIds>();
  // Where files found at the paths, or written over there, were left, as the user is told.
  const leftAside: string[] = [];
  // Each path as the model and the user are told it.
  const shown = new Map<string, string>();
  const named = (paths: Iterable<string>): string => [...paths].map((path) => shown.get(path) ?? path).join(", ");
  const rewoundIds = new Set(
    session.turns
      .slice(index)
      .filter((turn) => !turn.rewound && turn.changes.length > 0)
      .map((turn) => turn.id),
  );
  // The file whose restore did not answer in time: the files after it wait for a later rewind.
  let stalled: string | null = null;
  for (const file of filesToRewind(session.turns, index)) {
    const shownPath = shownPathOf(file);
    shown.set(file.path, shownPath);
    if (stalled !== null) {
      failed.add(file.path);
      continue;
    }
    // The undo acts only where the change was written: it removes only the file it created, and writes back only
    // into the folder it wrote in, over the content the change left.
    // A change kept without the token of what it left (a chat from before tokens were answered) gives that content:
    // the file is removed or written over only while it holds it.
    const ids = writtenIds(file);
    const left = ids.newHash === undefined ? { leftContent: file.after } : {};
    const written = { expectPath: file.path, ...ids, ...left };
    try {
      const call = ProjectApi.restore(project.key, file.path, file.before as JsonValue, written);
      const answer = await within(call, restoreWaitMs);
      if (answer === unanswered) {
        stalled = file.path;
        failed.add(file.path);
        const note = rewindNote(from.prompt, [shownPath]);
        const late = call.then(
          (answer) => restoredLate(bucket, session.id, from.id, rewoundIds, file.path, shownPath, answer, note),
          (error: unknown) => {
            const aside = leftAsideText(shownPath, error);
            if (aside !== null) showToast("error", aside);
          },
        );
        holdUnderWay(session.id, file.path, late.catch(() => {}));
        continue;
      }
      restored.push(file.path);
      const leftOver = leftOverText(shownPath, answer);
      if (leftOver !== null) leftAside.push(leftOver);
      if (isJsonObject(answer)) {
        const ids = writtenIds(answer);
        if (ids.fileId !== undefined) rewritten.set(file.path, ids);
      }
    } catch (error) {
      failed.add(file.path);
      if (changedSince(error)) changed.add(file.path);
      const aside = leftAsideText(shownPath, error);
      if (aside !== null) leftAside.push(aside);
    }
  }

  const marked = (doc: SessionDocument): SessionDocument => {
    const turns = withRewrittenIds(doc.turns, from.id, rewritten).map((turn) =>
      rewoundIds.has(turn.id)
        ? withNotRestored(
            turn,
            turn.changes.map((change) => change.path).filter((path) => failed.has(path)),
          )
        : turn,
    );
    const pendingNotes =
      restored.length > 0 ? [...doc.pendingNotes, rewindNote(from.prompt, restored.map((path) => shown.get(path) ?? path))] : doc.pendingNotes;
    return { ...doc, turns, pendingNotes };
  };
  // Into the session as it is now, where it lives: it may have gained turns while the files were restored, and the
  // user may have moved on.
  await changeSession(bucket, session.id, marked);
  markFileListStale();

  const refused = (texts: string[]): void => {
    showToast("error", [...texts, ...leftAside].join(" "));
  };
  if (stalled !== null) refused([t("turn.rewindUnanswered", { file: named([stalled]), files: named(failed) })]);
  else if (failed.size === 0) toastRewound(restored.length, leftAside);
  else if (changed.size === 0) refused([t("turn.rewindFailed", { files: named(failed) })]);
  else {
    const others = [...failed].filter((path) => !changed.has(path));
    const texts = [t("turn.rewindChanged", { files: named(changed) })];
    if (others.length > 0) texts.push(t("turn.rewindFailed", { files: named(others) }));
    refused(texts);
  }
}
