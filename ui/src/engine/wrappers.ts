// One plain method per native command, grouped by area. Each sends exactly the
// members shown; a member the caller leaves undefined is left out.

import { Channel, invoke } from "./ipc";
import { unwrapResponse, type ApiResponse } from "./errors";
import { isJsonObject, type JsonObject, type JsonValue } from "./json";
import { stream, type StreamPath } from "./service";
import type { UpdateEvent } from "./updateState";

type Args = Record<string, unknown>;

function definedMembers(args: Args): Args {
  const result: Args = {};
  for (const [name, value] of Object.entries(args)) {
    if (value !== undefined) result[name] = value;
  }
  return result;
}

function call<T = JsonValue>(command: string, args: Args = {}): Promise<T> {
  return invoke<T>(command, definedMembers(args));
}

export interface ServerInfo {
  base: string;
  defaultBase: string;
  fromEnv: boolean;
}

export const ServiceApi = {
  async login(email: string, password: string): Promise<JsonValue> {
    return unwrapResponse(await call<ApiResponse>("auth_login", { email, password }));
  },
  /** Answers whether the service asked to clear the local chats. */
  logout: (): Promise<boolean> => call<boolean>("auth_logout"),
  hasToken: (): Promise<boolean> => call<boolean>("auth_has_token"),
  async me(): Promise<JsonValue> {
    const body = unwrapResponse(await call<ApiResponse>("api_json", { path: "/api/auth/me" }));
    return isJsonObject(body) && Object.prototype.hasOwnProperty.call(body, "user") ? body["user"]! : null;
  },
  async usage(): Promise<JsonValue> {
    return unwrapResponse(await call<ApiResponse>("api_json", { path: "/api/usage" }));
  },
  serverGet: (): Promise<ServerInfo> => call<ServerInfo>("server_get"),
  serverSet: (base: string | null): Promise<ServerInfo> => call<ServerInfo>("server_set", { base }),
  stream: (path: StreamPath, body: string, signal: AbortSignal): AsyncGenerator<string, void, undefined> =>
    stream(path, body, signal),
};

/** What a system file dialog says, in the user's language: the page's title for the action and its two buttons. */
export interface DialogTexts {
  title: string;
  accept: string;
  cancel: string;
}

export const ProjectApi = {
  pick: (dialog: DialogTexts): Promise<JsonValue> => call("project_pick", { dialog }),
  open: (path: string): Promise<JsonValue> => call("project_open", { path }),
  refresh: (): Promise<JsonValue> => call("project_refresh"),
  instructions: (): Promise<JsonValue> => call("project_instructions"),
  files: (): Promise<JsonValue> => call("project_files"),
  /**
   * Undoes one change of `path`, held to where it was written (`expectPath`), the file it left (`fileId`), the
   * folder it wrote in (`folderId`) and the content it left (`newHash`).
   */
  restore: (
    project: string,
    path: string,
    snapshot: JsonValue,
    written: { expectPath: string; fileId?: string; folderId?: string; newHash?: string; leftContent?: string },
  ): Promise<JsonValue> => call("checkpoint_restore", { project, path, snapshot, ...written }),
};

/** The answer of a command that puts a stored file aside: the name it now has, or null when nothing was put aside. */
export function asideName(answer: JsonValue): string | null {
  return typeof answer === "string" && answer !== "" ? answer : null;
}

export const StoreApi = {
  settingsRead: (): Promise<JsonValue> => call("settings_read"),
  settingsWrite: (value: JsonValue): Promise<JsonValue> => call("settings_write", { value }),
  allowlistRead: (): Promise<JsonValue> => call("allowlist_read"),
  allowlistWrite: (value: JsonValue): Promise<JsonValue> => call("allowlist_write", { value }),
  list: (bucket: string): Promise<JsonValue> => call("sessions_list", { bucket }),
  load: (bucket: string, id: string): Promise<JsonValue> => call("session_load", { bucket, id }),
  save: (bucket: string, id: string, meta: JsonValue, data: JsonValue): Promise<JsonValue> =>
    call("session_save", { bucket, id, meta, data }),
  /** Saves many sessions of a bucket in one call (at most 1,000), writing its index once. */
  restore: (
    bucket: string,
    sessions: { id: string; meta: JsonValue; data: JsonValue }[],
    whole?: { total: number; done: number; last: boolean },
  ): Promise<JsonValue> => call("sessions_restore", whole ? { bucket, sessions, whole } : { bucket, sessions }),
  rename: (bucket: string, id: string, title: string): Promise<JsonValue> =>
    call("session_rename", { bucket, id, title }),
  remove: (bucket: string, id: string): Promise<JsonValue> => call("session_delete", { bucket, id }),
  search: (bucket: string, query: string): Promise<JsonValue> => call("sessions_search", { bucket, query }),
  purge: (prefix: string): Promise<JsonValue> => call("sessions_purge", { prefix }),
  localRead: (key: string): Promise<JsonValue> => call("local_doc_read", { key }),
  localWrite: (key: string, value: JsonValue): Promise<JsonValue> => call("local_doc_write", { key, value }),
  /** Puts a stored document that cannot be read aside; answers the name it now has, or null. */
  setAside: (document: "settings" | "allowlist" | "local", key?: string): Promise<JsonValue> =>
    call("document_set_aside", { document, key }),
};

export const FileApi = {
  saveText: (name: string, content: string, dialog: DialogTexts): Promise<JsonValue> =>
    call("file_save_text", { name, content, dialog }),
  openText: (dialog: DialogTexts): Promise<JsonValue> => call("file_open_text", { dialog }),
};

export interface GrepOptions {
  pattern: string;
  path?: string;
  include?: string;
  caseInsensitive?: boolean;
  maxResults?: number;
  /** The tool call's id, under which tool_kill_command stops the search. */
  id?: string;
}

/** A live output message of a running command. */
export interface OutputEvent {
  stream: "stdout" | "stderr";
  text: string;
}

/** What a preview answered, which its write or edit is held to. */
export interface PreviewSeen {
  /** The path it answered. */
  path: string;
  /** Its `oldHash`; "" when it found no file. */
  oldHash: string;
}

function expected(seen: PreviewSeen | undefined) {
  return { expectPath: seen?.path, expectOldHash: seen?.oldHash };
}

export type ToolApi = ReturnType<typeof toolApi>;

/** The file and command tools of one open project. */
export function toolApi(project: string) {
  return {
    readFile: (path: string, offset?: number, limit?: number): Promise<JsonValue> =>
      call("tool_read_file", { project, path, offset, limit }),
    listDir: (path?: string): Promise<JsonValue> => call("tool_list_dir", { project, path }),
    glob: (pattern: string, path?: string, id?: string): Promise<JsonValue> =>
      call("tool_glob", { project, pattern, path, id }),
    grep: (options: GrepOptions): Promise<JsonValue> => call("tool_grep", { project, ...options }),
    previewWrite: (path: string, content: string): Promise<JsonValue> =>
      call("tool_preview_write", { project, path, content }),
    previewEdit: (path: string, oldString: string, newString: string, replaceAll?: boolean): Promise<JsonValue> =>
      call("tool_preview_edit", { project, path, oldString, newString, replaceAll }),
    /** Held to `seen`, the write is refused when the path leads elsewhere now or the file changed since. */
    writeFile: (path: string, content: string, seen?: PreviewSeen): Promise<JsonValue> =>
      call("tool_write_file", { project, path, content, ...expected(seen) }),
    editFile: (
      path: string,
      oldString: string,
      newString: string,
      replaceAll?: boolean,
      seen?: PreviewSeen,
    ): Promise<JsonValue> =>
      call("tool_edit_file", { project, path, oldString, newString, replaceAll, ...expected(seen) }),
    runCommand: (
      id: string,
      command: string,
      timeoutSecs: number | undefined,
      onOutput: (text: string, stream: OutputEvent["stream"]) => void,
    ): Promise<JsonValue> => {
      const channel = new Channel<OutputEvent>();
      channel.onmessage = (message: OutputEvent): void => onOutput(message.text, message.stream);
      return call("tool_run_command", { project, id, command, timeoutSecs, onOutput: channel });
    },
    killCommand: (id: string): Promise<JsonValue> => call("tool_kill_command", { id }),
  };
}

export const SystemApi = {
  openExternal: (url: string): Promise<JsonValue> => call("open_external", { url }),
  envInfo: (): Promise<JsonValue> => call("env_info"),
  setNativeTheme: (theme: string): Promise<JsonValue> => call("set_native_theme", { theme }),
};

export const updateApi = {
  check: (): Promise<JsonValue> => call("update_check"),
  /** Downloads the pending release; `onEvent` hears its progress. Answers "verified", "installing" or "cancelled". */
  install(onEvent: (event: UpdateEvent) => void): Promise<string> {
    const channel = new Channel<UpdateEvent>();
    channel.onmessage = onEvent;
    return call<string>("update_install", { onEvent: channel });
  },
  cancel: (): Promise<JsonValue> => call("update_cancel"),
};

export const ShellApi = {
  get: (): Promise<JsonValue> => call("shell_settings_get"),
  set: (patch: JsonObject): Promise<JsonValue> => call("shell_settings_set", { patch }),
  setLang: (lang: string): Promise<JsonValue> => call("shell_set_lang", { lang }),
  notify: (kind: "finished" | "approval"): Promise<JsonValue> => call("shell_notify", { kind }),
  quit: (): Promise<JsonValue> => call("shell_quit"),
  /** Puts shell.json aside while it cannot be read; answers the name it now has, or null. */
  setAside: (): Promise<JsonValue> => call("shell_settings_set_aside"),
  takeLinks: (): Promise<JsonValue> => call("deeplink_take"),
  /** The page has shown a link it was given: the shell keeps it no longer. */
  linkShown: (link: string): Promise<JsonValue> => call("deeplink_shown", { link }),
};

export type McpDecision = "auto" | "once" | "always" | "deny";

export const McpApi = {
  /** The servers with each tool list's rev and counts, never a list (`mcp_tools` answers one server's). */
  overview: (project: string | null): Promise<JsonValue> => call("mcp_overview", { project, toolLists: false }),
  /** Puts mcp.json aside while it cannot be read; answers the name it now has, or null. */
  storeSetAside: (): Promise<JsonValue> => call("mcp_store_set_aside"),
  ensure: (project: string | null, waitMs = 0): Promise<JsonValue> => call("mcp_ensure", { project, waitMs, toolLists: false }),
  /** One server's tool list, {key, toolsRev, tools}; `known`: the rev of the list the page holds, which the answer then leaves out (`tools` null). */
  tools: (project: string | null, key: string, known: string | null): Promise<JsonValue> =>
    call("mcp_tools", known === null ? { project, key } : { project, key, toolsKnown: known }),
  userSave: (server: JsonObject, secrets: Record<string, string>, editing: string | null): Promise<JsonValue> =>
    call("mcp_user_save", { server, secrets, editing }),
  userRemove: (name: string): Promise<JsonValue> => call("mcp_user_remove", { name }),
  setEnabled: (project: string | null, key: string, enabled: boolean): Promise<JsonValue> =>
    call("mcp_set_enabled", { project, key, enabled }),
  setToolEnabled: (project: string | null, key: string, tool: string, enabled: boolean): Promise<JsonValue> =>
    call("mcp_set_tool_enabled", { project, key, tool, enabled }),
  review: (project: string | null, name: string, hash: string, approve: boolean): Promise<JsonValue> =>
    call("mcp_project_review", { project, name, hash, approve }),
  /** `tools`: name → hash of every tool as the list shown had them; refused with "tools_changed" when the list moved on. */
  toolsAccept: (project: string | null, key: string, tools: Record<string, string>): Promise<JsonValue> =>
    call("mcp_tools_accept", { project, key, tools }),
  secretSet: (project: string | null, key: string, name: string, value: string): Promise<JsonValue> =>
    call("mcp_secret_set", { project, key, name, value }),
  restart: (project: string | null, key: string): Promise<JsonValue> => call("mcp_restart", { project, key }),
  stop: (key: string): Promise<JsonValue> => call("mcp_stop", { key }),
  log: (key: string): Promise<JsonValue> => call("mcp_log", { key }),
  prepare: (project: string | null, server: string, tool: string, args: string): Promise<JsonValue> =>
    call("mcp_prepare", { project, server, tool, args }),
  call: (project: string | null, ticket: string, decision: McpDecision): Promise<JsonValue> =>
    call("mcp_call", { project, ticket, decision }),
  cancel: (ticket: string): Promise<JsonValue> => call("mcp_cancel", { ticket }),
  allowList: (): Promise<JsonValue> => call("mcp_allow_list"),
  allowRemove: (project: string, server: string, tool: string): Promise<JsonValue> =>
    call("mcp_allow_remove", { project, server, tool }),
};
