// The page's one state container. Every change replaces the state with a new
// object in which the changed members are replaced (a shallow merge), so a
// reader never sees a half-applied change. Screens subscribe through
// zustand's React binding; the engine reads and writes it without React.
//
// Member types that belong to a module of their own are imported from it; the
// few still described here are the shapes the page reads today.

import { createStore } from "zustand/vanilla";

import { pickLanguage } from "../i18n/format";
import type { JsonObject, JsonValue } from "./json";
import type { ServerInfo } from "./wrappers";
import type { ModelMessage } from "./messages";

export type Mode = "chat" | "code";
export type PermMode = "ask" | "acceptEdits" | "plan";
export type Theme = "dark" | "light" | "system";
export type Lang = "en" | "tr";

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

export interface RecentProject {
  path: string;
  name: string;
  lastOpened: number;
}

/** The page's preferences, stored in `settings.json`. */
export interface SettingsDocument {
  lang: Lang;
  langExplicit: boolean;
  theme: Theme;
  defaultMode: PermMode;
  showThinking: boolean;
  recentProjects: RecentProject[];
  lastMode: Mode;
  lastProjectPath: string | null;
  sidebarCollapsed: boolean;
  panelOpen: boolean;
  lastUserId: string | null;
  updateCheckedAt: number | null;
  localNoticeDismissed: boolean;
}

/** The language the platform prefers: "tr" for Turkish, else "en". */
export function platformLanguage(preferred: readonly string[] | undefined = globalThis.navigator?.languages): Lang {
  const language = globalThis.navigator?.language;
  return pickLanguage(preferred && preferred.length > 0 ? preferred : language ? [language] : []);
}

export function defaultSettings(preferred?: readonly string[]): SettingsDocument {
  return {
    lang: platformLanguage(preferred),
    langExplicit: false,
    theme: "dark",
    defaultMode: "ask",
    showThinking: true,
    recentProjects: [],
    lastMode: "code",
    lastProjectPath: null,
    sidebarCollapsed: false,
    panelOpen: true,
    lastUserId: null,
    updateCheckedAt: null,
    localNoticeDismissed: false,
  };
}

export interface Persona {
  id: string;
  name: string;
  description: string;
  instructions: string;
  avatar: string;
  createdAt: string;
  updatedAt: string;
}

export type PersonaRef =
  | { kind: "builtin"; key: string; name: string; avatar: string }
  | { kind: "user"; id: string; name: string; avatar: string };

/** The user's characters and custom instructions. */
export interface LocalDocument {
  personas: Persona[];
  customInstructions: string | null;
}

export function emptyLocalDocument(): LocalDocument {
  return { personas: [], customInstructions: null };
}

export interface TodoItem {
  content: string;
  status: "pending" | "in_progress" | "completed";
}

/** One conversation as stored. Turns are the visible history. */
export interface SessionDocument {
  id: string;
  mode: Mode;
  title: string;
  createdAt: number;
  updatedAt: number;
  turns: JsonObject[];
  api: ModelMessage[];
  todos: TodoItem[];
  pendingNotes: string[];
  persona?: PersonaRef | null;
  pinnedAt?: number | null;
  externalId?: string;
  [member: string]: unknown;
}

export function newSessionDocument(mode: Mode, id: string, now = Date.now()): SessionDocument {
  return { id, mode, title: "", createdAt: now, updatedAt: now, turns: [], api: [], todos: [], pendingNotes: [] };
}

export interface SessionMeta {
  id: string;
  title: string;
  mode: Mode;
  createdAt: number;
  updatedAt: number;
  turnCount: number;
  pinnedAt: number | null;
  personaAvatar: string | null;
  externalId?: string;
}

/** The active run; its full shape belongs to run control. */
export interface RunRecord {
  sessionId: string;
  [member: string]: unknown;
}

export type ToastLevel = "success" | "info" | "warn" | "error";

export interface Toast {
  id: string;
  level: ToastLevel;
  text: string;
  action?: { label: string; run: () => void };
}

/** The open dialog, tagged by `kind`. */
export interface Dialog {
  kind: string;
  [member: string]: unknown;
}

export interface UpdateInstall {
  phase: string;
  downloaded: number;
  total: number | null;
  error: JsonValue | null;
}

export interface UpdateStatus {
  check: string;
  info: JsonValue | null;
  checkError: JsonValue | null;
  install: UpdateInstall;
}

export interface McpState {
  servers: JsonObject[];
  projectFile: { present: boolean; error: string | null; invalid: JsonValue[] };
  [member: string]: unknown;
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
  searchHits: string[] | null;
  session: SessionDocument;
  run: RunRecord | null;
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
    searchHits: null,
    session: newSessionDocument("code", "draft"),
    run: null,
    permMode: "ask",
    toasts: [],
    dialog: null,
    files: [],
    update: { check: "idle", info: null, checkError: null, install: { phase: "idle", downloaded: 0, total: null, error: null } },
    authScreen: { kind: "signin" },
    screen: "conversation",
    account: null,
    emailVerified: null,
    local: emptyLocalDocument(),
    legal: null,
    mcp: { servers: [], projectFile: { present: false, error: null, invalid: [] } },
    shell: null,
  };
}

/** The page's store. Tests make their own with `createAppStore`. */
export function createAppStore(initial: AppState = initialAppState()) {
  return createStore<AppState>()(() => initial);
}

export type AppStore = ReturnType<typeof createAppStore>;

export const appStore: AppStore = createAppStore();
