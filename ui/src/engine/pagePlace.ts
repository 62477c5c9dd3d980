// The page's place in its own address: the stored session it shows. When the
// page's process ends, the native side loads the page again at the address
// it had, and the page opens that session again, its last turn read back as
// stopped with the reason. A fresh start has no place and shows a new session.
// Also what a restore cut short by the program's end left to tell.

import { currentBucket } from "./persistence/buckets";
import { isJsonObject, type JsonValue } from "./json";
import { saveSession } from "./persistence/saving";
import { openSession } from "./persistence/sessions";
import { appStore, type AppState } from "./store";
import { showNotice } from "./toasts";
import { stoppedByReload } from "./turn";
import { StoreApi } from "./wrappers";
import { t } from "../i18n";
import { formatNumber } from "../i18n/format";

const placeKey = "session";
const cutRestoreKey = "restore-cut";

/** The place an address names: the session's bucket and id; null for none. */
export function placeOf(hash: string): { bucket: string; id: string } | null {
  const value = new URLSearchParams(hash.replace(/^#/, "")).get(placeKey);
  const match = value === null ? null : /^([a-z0-9-]{1,64})\/([a-z0-9-]{1,64})$/.exec(value);
  return match ? { bucket: match[1]!, id: match[2]! } : null;
}

/** The address's fragment for the shown session: its place once it is stored (it has a turn), else none. */
export function placeHash(state: Pick<AppState, "session" | "user" | "settings" | "mode" | "project">): string {
  const bucket = currentBucket(state);
  if (bucket === null || state.session.turns.length === 0 || state.session.mode !== state.mode) return "";
  return `#${placeKey}=${bucket}/${state.session.id}`;
}

function writePlace(hash: string): void {
  if (window.location.hash === hash) return;
  const url = `${window.location.pathname}${window.location.search}${hash}`;
  window.history.replaceState(window.history.state, "", url);
}

let keeping: (() => void) | null = null;

/** Keeps the address naming the shown session from now on. */
export function keepPlace(): void {
  if (keeping !== null || typeof window === "undefined") return;
  writePlace(placeHash(appStore.getState()));
  keeping = appStore.subscribe((state, before) => {
    if (state.session === before.session && state.mode === before.mode && state.project === before.project) return;
    writePlace(placeHash(state));
  });
}

/** Stops keeping the address; for tests. */
export function stopKeepingPlace(): void {
  keeping?.();
  keeping = null;
}

/** Opens the session the address names, when it is of the bucket shown now (the start's last step). */
export async function reopenPlace(hash = typeof window === "undefined" ? "" : window.location.hash): Promise<void> {
  const place = placeOf(hash);
  if (place === null || currentBucket(appStore.getState()) !== place.bucket) return;
  await openSession(place.id);
  // Its turn that the page's going stopped is stored as the page shows it.
  const shown = appStore.getState().session;
  if (shown.id === place.id && shown.turns.some(stoppedByReload)) await saveSession(shown.id);
}

/**
 * Tells a restore the program's end cut short (the native side left the count at the start) in a notice that stays
 * until the user closes it: the page may first be drawn long after it starts. The count is marked as shown once the
 * notice is drawn, and goes only when the user closes it, so that a page or program that ends before that tells it again.
 */
export async function tellCutRestore(): Promise<void> {
  let told: unknown;
  try {
    told = await StoreApi.localRead(cutRestoreKey);
  } catch {
    return;
  }
  if (!isJsonObject(told) || typeof told["total"] !== "number" || typeof told["restored"] !== "number") return;
  const count = { total: told["total"], restored: told["restored"] };
  // One write after the other: the close's comes last.
  let writes: Promise<unknown> = Promise.resolve();
  const keep = (value: JsonValue) => {
    writes = writes.then(() => StoreApi.localWrite(cutRestoreKey, value)).catch(() => undefined);
  };
  let shown = false;
  const lang = appStore.getState().settings.lang;
  const counts = { total: formatNumber(lang, count.total), restored: formatNumber(lang, count.restored) };
  showNotice("warn", t("data.restoreCut", counts), {
    shown: () => {
      if (shown) return;
      shown = true;
      keep({ ...count, shown: true });
    },
    // Told again at the next start when this fails.
    closed: () => keep(null),
  });
}
