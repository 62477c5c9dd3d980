// The page's one state container. Every change replaces the state with a new
// object in which the changed members are replaced (a shallow merge), so a
// reader never sees a half-applied change. Screens subscribe through
// zustand's React binding; the engine reads and writes it without React.
//
// Member types that belong to a module of their own are imported from it; the
// few still described here are the shapes the page reads today.

import { createStore } from "zustand/vanilla";

import { setTextLanguage } from "../i18n/language";

import type { JsonObject, JsonValue } from "./json";
import { emptyLocalDocument, type LocalDocument } from "./persistence/localDocument";
import type { McpBinding } from "./mcpTools";
import { newSessionDocument, type SessionDocument, type SessionMeta } from "./persistence/sessionDocument";
import { defaultSettings, type Mode, type PermMode, type SettingsDocument } from "./persistence/settingsDocument";
import { initialUpdateState, type UpdateStatus } from "./updateState";
import type { ServerInfo } from "./wrappers";

export type { Lang, Mode, PermMode, RecentProject, SettingsDocument, Theme } from "./persistence/settingsDocument";
export { defaultSettings, platformLanguage } from "./persistence/settingsDocument";
export type { LocalDocument, Persona, PersonaRef } from "./persistence/localDocument";
export { emptyLocalDocument } from "./persistence/localDocument";
export type { SessionDocument, SessionMeta, TodoItem } from "./persistence/sessionDocument";
export { newSessionDocument } from "./persistence/sessionDocument";
export type { UpdateInstall, UpdateStatus } from "./updateState";

/** The signed-in user as the service describes it. */
export interface UserRecord {
  id: string;
  email: string;
  emailVerified?: boolean | null;
  createdAt?: string;
  role?: string;
  [member: string]: JsonValue | undefined;
}

export interface ProjectInfo {
  key: string;
  name: string;
  path: string;
  branch: string | null;
  hasInstructions: boolean;
}

/** The one active run (null when none): the session it works in, with its own live copy. */
export interface RunRecord {
  sessionId: string;
  /** The run's copy of its session, so other sessions can be viewed meanwhile. */
  session: SessionDocument;
  mode: Mode;
  /** The session's storage bucket when the run started, or empty. */
  bucket: string;
  project: ProjectInfo | null;
  instructions: string | null;
  permMode: PermMode;
  compacting: boolean;
  /** The approval request waiting for the user, with its resolver; run control's. */
  pendingApproval: unknown;
  /** The question waiting for the user, with its resolver; run control's. */
  pendingQuestion: unknown;
  queue: string[];
  mcpTools: McpBinding[];
}

export type ToastLevel = "success" | "info" | "warn" | "error";

export interface Toast {
  id: string;
  level: ToastLevel;
  text: string;
  action?: { label: string; run: () => void };
  /** Stays until the user closes it (never pushed out by newer toasts); `shown` once drawn, `closed` when closed. */
  notice?: { shown?: () => void; closed?: () => void };
}

/** The settings tabs that need a signed-in user, in order. */
export const accountSettingsTabs = ["account", "plan", "usage", "personalization", "data", "permissions"] as const;

/** The settings tab to open: one of the account's tabs only for a signed-in user, else "general". */
export function settingsTabFor(tab: string, authed: boolean): string {
  return !authed && (accountSettingsTabs as readonly string[]).includes(tab) ? "general" : tab;
}

/** The open dialog, tagged by `kind`. */
export interface Dialog {
  kind: string;
  [member: string]: unknown;
}

export interface McpState {
  servers: JsonObject[];
  projectFile: { present: boolean; error: string | null; invalid: JsonValue[] };
  /** "<path>: <cause>" while the stored servers cannot be read (none of them listed); else null. */
  storeError: string | null;
  /** Where the stored servers' file was kept before a save replaced it, it holding entries this version does not keep; else null. */
  storeKeptAside: string | null;
  [member: string]: unknown;
}

/** A chat the session search could not look into: its id, title and why (the store's words, naming the file). */
export interface SearchUnread {
  id: string;
  title: string;
  error: string;
}

/** A chat list the store rebuilt from the bucket's chats, its own list being damaged: told once. */
export interface ListRebuilt {
  bucket: string;
  /** Why: the list was damaged, missing, or left out chats the folder holds. */
  cause: "damaged" | "missing" | "incomplete";
  /** Where the list that was there was kept; empty when there was none. */
  aside: string;
  /** Where earlier rebuilds not told before this one kept their lists, the newest first. */
  earlier: string[];
  /** The folder of the chats. */
  folder: string;
  /** The chats listed again. */
  listed: number;
  /** The chat files that could not be read, which are not listed. */
  unread: number;
}

/** A stored document of the page that could not be read ("settings", "allowlist" or "local:<key>") and why. */
export interface UnreadDocument {
  name: string;
  cause: string;
}

export interface AuthScreen {
  kind: string;
  [member: string]: unknown;
}

export interface AppState {
  booted: boolean;
  authed: boolean;
  user: UserRecord | null;
  usage: JsonValue | null;
  server: ServerInfo | null;
  env: JsonObject | null;
  settings: SettingsDocument;
  mode: Mode;
  project: ProjectInfo | null;
  instructions: string | null;
  allowlists: JsonObject;
  sessions: SessionMeta[];
  /** Why the current bucket's sessions could not be listed (the store's answer); null when they were. */
  sessionsError: string | null;
  /** The text in the sidebar's session search. */
  searchText: string;
  searchHits: string[] | null;
  /** The chats the last search could not look into (shown under its hits). */
  searchUnread: SearchUnread[];
  /** Why the last search was refused (the store's answer); null when it answered. */
  searchError: string | null;
  /** The rebuild of a chat list not yet dismissed. */
  listRebuilt: ListRebuilt | null;
  /** The place of the stored servers' file kept aside whose note the user closed. */
  mcpKeptAsideSeen: string | null;
  /** The page's stored documents whose last read failed. */
  unreadDocuments: UnreadDocument[];
  session: SessionDocument;
  /** The composer's unsent text per session id (engine/persistence/drafts.ts). */
  drafts: Readonly<Record<string, Draft>>;
  run: RunRecord | null;
  /** A rewind is restoring files (one at a time: a second would find the first's files restored and refuse them). */
  rewinding: boolean;
  permMode: PermMode;
  toasts: Toast[];
  dialog: Dialog | null;
  files: string[];
  update: UpdateStatus;
  authScreen: AuthScreen;
  screen: "conversation" | "characters";
  account: JsonValue | null;
  emailVerified: boolean | null;
  local: LocalDocument;
  legal: JsonValue | null;
  mcp: McpState;
  shell: JsonObject | null;
}

/** One session's unsent text in the composer, with where it was typed (engine/persistence/drafts.ts). */
export interface Draft {
  text: string;
  /** The session's bucket when it was typed; null for none. */
  bucket: string | null;
  /** The session had no turn yet (a new chat the store does not hold). */
  fresh: boolean;
  /** When it was last changed (ms since the epoch). */
  at: number;
}

export function initialAppState(): AppState {
  return {
    booted: false,
    authed: false,
    user: null,
    usage: null,
    server: null,
    env: null,
    settings: defaultSettings(),
    mode: "code",
    project: null,
    instructions: null,
    allowlists: {},
    sessions: [],
    sessionsError: null,
    searchText: "",
    searchHits: null,
    searchUnread: [],
    searchError: null,
    listRebuilt: null,
    mcpKeptAsideSeen: null,
    unreadDocuments: [],
    session: newSessionDocument("code", "draft"),
    drafts: {},
    run: null,
    rewinding: false,
    permMode: "ask",
    toasts: [],
    dialog: null,
    files: [],
    update: initialUpdateState(),
    authScreen: { kind: "signin" },
    screen: "conversation",
    account: null,
    emailVerified: null,
    local: emptyLocalDocument(),
    legal: null,
    mcp: { servers: [], projectFile: { present: false, error: null, invalid: [] }, storeError: null, storeKeptAside: null },
    shell: null,
  };
}

/** The page's store. Tests make their own with `createAppStore`. */
export function createAppStore(initial: AppState = initialAppState()) {
  return createStore<AppState>()(() => initial);
}

export type AppStore = ReturnType<typeof createAppStore>;

export const appStore: AppStore = createAppStore();

// Texts looked up without a language are written in the one of the settings in force.
setTextLanguage(appStore.getState().settings.lang);
appStore.subscribe((state) => setTextLanguage(state.settings.lang));
