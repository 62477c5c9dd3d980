// Storage buckets: the page's namespaces in the sessions store, one per user
// and per chat or project, and the key of the user's local document.

import { fnv1a32 } from "../mcpTools";
import type { AppState } from "../store";

/** "u", the user id's 32-bit FNV-1a hash as 8 hex digits, and "-". */
export function bucketPrefixOf(userId: string): string {
  return `u${fnv1a32(userId).toString(16).padStart(8, "0")}-`;
}

/** The prefix of the signed-in user, else of the last one; null with neither. */
export function bucketPrefix(state: Pick<AppState, "user" | "settings">): string | null {
  const id = state.user?.id ?? state.settings.lastUserId;
  return typeof id === "string" ? bucketPrefixOf(id) : null;
}

/** The bucket of the displayed mode: the chats, or the open project's sessions. */
export function currentBucket(state: Pick<AppState, "user" | "settings" | "mode" | "project">): string | null {
  const prefix = bucketPrefix(state);
  if (prefix === null) return null;
  if (state.mode === "chat") return `${prefix}chat`;
  return state.project ? prefix + state.project.key : null;
}

/** The user's chat bucket, whatever the mode. */
export function chatBucket(state: Pick<AppState, "user" | "settings">): string | null {
  const prefix = bucketPrefix(state);
  return prefix === null ? null : `${prefix}chat`;
}

/** The key of the user's local document. */
export function localDocumentKey(state: Pick<AppState, "user" | "settings">): string | null {
  const prefix = bucketPrefix(state);
  return prefix === null ? null : `${prefix}local`;
}
