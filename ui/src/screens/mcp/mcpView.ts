// What the MCP screens read from the manager's overview, as plain typed
// records (a mistyped member reads as its empty value), and the rules they
// share: the status badge, whether a server awaits review, the entries of a
// definition with the values written in the project file, and what changed
// in a project server's definition since the user approved it.

import { isJsonObject, ownMember, readEntries, type JsonObject, type JsonValue } from "../../engine/json";
import { toolCountsOf, type ToolCounts } from "../../engine/mcpActions";

export type { ToolCounts };

/** A value of an environment or header entry of a project file: written there, or asked of the user. */
export interface FileValue {
  kind: "literal" | "placeholder";
  value: string;
}

/** One environment variable (stdio) or header (http) of a definition. */
export interface DefinitionEntry {
  key: string;
  /** The value the project file gives; null where the overview carries no values (user servers). */
  value: FileValue | null;
}

export interface TransportView {
  kind: "stdio" | "http";
  command: string;
  args: string[];
  cwd: string;
  url: string;
  /** Environment variables for stdio, headers for http, in the overview's order. */
  entries: DefinitionEntry[];
}

export interface SecretView {
  key: string;
  set: boolean;
  fromFile: boolean;
}

export interface ToolView {
  name: string;
  description: string;
  enabled: boolean;
  state: string;
  hash: string;
}

export interface ServerOverview {
  key: string;
  scope: "user" | "project";
  name: string;
  transport: TransportView;
  enabled: boolean;
  status: string;
  error: string | null;
  review: string | null;
  defHash: string;
  previous: TransportView | null;
  /** Tells the tool list apart from any other (names, fingerprints, states, switches); the list itself is asked for where it is shown. */
  toolsRev: string;
  /** The tools listed, the tools on and unchanged since approved (those offered), and those awaiting approval. */
  toolCounts: ToolCounts;
  removedTools: string[];
  /** How many tools it lists no more (removedTools names only the first few). */
  removedCount: number;
  /** What cut the tool list: its own bound ("server"), that of all servers' lists together ("all"), or nothing. */
  toolsCut: "server" | "all" | null;
  secrets: SecretView[];
  timeoutSecs: number;
}

function text(value: JsonValue | undefined): string {
  return typeof value === "string" ? value : "";
}

function texts(value: JsonValue | undefined): string[] {
  return readEntries(value, (entry) => (typeof entry === "string" ? entry : null));
}

function fileValue(value: JsonValue | undefined): FileValue | null {
  if (!isJsonObject(value)) return null;
  const kind = ownMember(value, "kind");
  if (kind !== "literal" && kind !== "placeholder") return null;
  return { kind, value: text(ownMember(value, "value")) };
}

/** A transport view of the overview; null for anything but an object. */
export function readTransport(value: unknown): TransportView | null {
  if (!isJsonObject(value)) return null;
  const kind = ownMember(value, "kind") === "http" ? "http" : "stdio";
  const keys = texts(ownMember(value, kind === "http" ? "headerKeys" : "envKeys"));
  const values = ownMember(value, kind === "http" ? "headers" : "env");
  const valueOf = (key: string): FileValue | null => (isJsonObject(values) ? fileValue(ownMember(values, key)) : null);
  return {
    kind,
    command: text(ownMember(value, "command")),
    args: texts(ownMember(value, "args")),
    cwd: text(ownMember(value, "cwd")),
    url: text(ownMember(value, "url")),
    entries: keys.map((key) => ({ key, value: valueOf(key) })),
  };
}

function readTool(value: unknown): ToolView | null {
  if (!isJsonObject(value)) return null;
  return {
    name: text(ownMember(value, "name")),
    description: text(ownMember(value, "description")),
    enabled: ownMember(value, "enabled") === true,
    state: text(ownMember(value, "state")),
    hash: text(ownMember(value, "hash")),
  };
}

function readSecret(value: unknown): SecretView | null {
  if (!isJsonObject(value)) return null;
  return {
    key: text(ownMember(value, "key")),
    set: ownMember(value, "set") === true,
    fromFile: ownMember(value, "fromFile") === true,
  };
}

const emptyTransport: TransportView = { kind: "stdio", command: "", args: [], cwd: "", url: "", entries: [] };

/** The records read of the overview's servers: a server whose record stays the same keeps what was read of it. */
const readServers = new WeakMap<JsonObject, ServerOverview>();

/** A server of the overview as the screens show it. */
export function readServer(value: JsonObject): ServerOverview {
  let server = readServers.get(value);
  if (!server) {
    server = readServerAfresh(value);
    readServers.set(value, server);
  }
  return server;
}

/** The tools each list holds as the screens read them: a list that stays the same is read once. */
const readToolLists = new WeakMap<readonly JsonValue[], ToolView[]>();

/** A tool list as the screens show it. */
export function readToolList(list: readonly JsonValue[]): ToolView[] {
  let tools = readToolLists.get(list);
  if (!tools) {
    tools = readEntries(list, readTool);
    readToolLists.set(list, tools);
  }
  return tools;
}

/** The states of a tool that differs from what the user approved. */
const awaitingStates: ReadonlySet<string> = new Set(["changed", "new"]);

function toolsCutOf(value: unknown): ServerOverview["toolsCut"] {
  return value === "server" || value === "all" ? value : null;
}

/** How many names of removed tools a card shows. */
export const removedToolsShown = 20;

/** The count of removed tools: never fewer than the names given (a mistyped count is that many). */
function removedCountOf(value: JsonObject): number {
  const names = texts(ownMember(value, "removedTools")).length;
  const given = ownMember(value, "removedCount");
  return typeof given === "number" && Number.isSafeInteger(given) && given > names ? given : names;
}

function readServerAfresh(value: JsonObject): ServerOverview {
  const error = ownMember(value, "error");
  const review = ownMember(value, "review");
  const timeout = ownMember(value, "timeoutSecs");
  return {
    key: text(ownMember(value, "key")),
    scope: ownMember(value, "scope") === "project" ? "project" : "user",
    name: text(ownMember(value, "name")),
    transport: readTransport(ownMember(value, "transport")) ?? emptyTransport,
    enabled: ownMember(value, "enabled") === true,
    status: text(ownMember(value, "status")),
    error: typeof error === "string" && error !== "" ? error : null,
    review: typeof review === "string" ? review : null,
    defHash: text(ownMember(value, "defHash")),
    previous: readTransport(ownMember(value, "previous")),
    toolsRev: text(ownMember(value, "toolsRev")),
    toolCounts: toolCountsOf(value),
    removedTools: texts(ownMember(value, "removedTools")).slice(0, removedToolsShown),
    removedCount: removedCountOf(value),
    toolsCut: toolsCutOf(ownMember(value, "toolsCut")),
    secrets: readEntries(ownMember(value, "secrets"), readSecret),
    timeoutSecs: typeof timeout === "number" ? timeout : 120,
  };
}

/**
 * A server's log as lines, oldest first: the manager answers one text with a
 * line feed between lines (a list of lines is read as it is); an empty log,
 * or anything else, has no lines.
 */
export function logLines(value: unknown): string[] {
  if (typeof value === "string") return value === "" ? [] : value.split("\n");
  return Array.isArray(value) ? value.filter((line): line is string => typeof line === "string") : [];
}

/** One entry of a server's log: its time of day (null for lines the log gave before any entry) and its text's lines. */
export interface LogEntry {
  time: string | null;
  lines: string[];
}

const timedLine = /^(\d{2}:\d{2}:\d{2}) ([\s\S]*)$/;
/** What follows the time on every further line of an entry. */
const furtherLineMark = "| ";

/**
 * A server's log lines as its entries: a line of the time and its text
 * begins one; a further line of an entry (the time and "| ") and any line
 * without the time belong to the entry before it, so no text a server wrote
 * can begin an entry of its own.
 */
export function logEntries(lines: readonly string[]): LogEntry[] {
  const entries: LogEntry[] = [];
  for (const line of lines) {
    const match = timedLine.exec(line);
    if (match && !match[2]!.startsWith(furtherLineMark)) {
      entries.push({ time: match[1]!, lines: [match[2]!] });
      continue;
    }
    const text = match ? match[2]!.slice(furtherLineMark.length) : line;
    const last = entries.at(-1);
    if (last) last.lines.push(text);
    else entries.push({ time: null, lines: [text] });
  }
  return entries;
}

/** A project server the user has not approved (in its current definition). */
export function awaitsReview(server: ServerOverview): boolean {
  return server.scope === "project" && server.review !== "approved";
}

export type BadgeTone = "neutral" | "warning" | "success" | "danger" | "primary";

const statusTones: Readonly<Record<string, BadgeTone>> = {
  connected: "success",
  error: "danger",
  connecting: "primary",
  stopped: "neutral",
};

/** The one state a server's badge shows (a key under `mcp.status`) and its tone; the first rule that applies wins. */
export function statusBadge(server: ServerOverview): { state: string; tone: BadgeTone } {
  if (server.scope === "project" && server.review !== null && server.review !== "approved") {
    return { state: server.review, tone: server.review === "declined" ? "neutral" : "warning" };
  }
  if (!server.enabled) return { state: "disabled", tone: "neutral" };
  return { state: server.status, tone: statusTones[server.status] ?? "neutral" };
}

/** A tool that differs from what the user approved: changed, or new since. */
export function toolAwaitsApproval(tool: ToolView): boolean {
  return awaitingStates.has(tool.state);
}

/** How one entry of a definition changed: its value before and now (null: absent then, or now). */
export interface EntryChange {
  before: FileValue | null;
  after: FileValue | null;
}

/** What differs between the approved definition and the current one, part by part. */
export interface DefinitionChanges {
  kind: boolean;
  command: boolean;
  args: boolean;
  url: boolean;
  /** The entries added, removed or with another value, by name. */
  entries: Map<string, EntryChange>;
}

function sameValue(a: FileValue | null, b: FileValue | null): boolean {
  return a?.kind === b?.kind && a?.value === b?.value;
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((item, index) => item === b[index]);
}

/** The changes from `previous` to `current`; a change of the transport's kind changes every part. */
export function definitionChanges(previous: TransportView, current: TransportView): DefinitionChanges {
  const entries = new Map<string, EntryChange>();
  const before = new Map(previous.entries.map((entry) => [entry.key, entry.value]));
  const after = new Map(current.entries.map((entry) => [entry.key, entry.value]));
  for (const key of new Set([...before.keys(), ...after.keys()])) {
    const was = before.has(key);
    const is = after.has(key);
    const old = before.get(key) ?? null;
    const now = after.get(key) ?? null;
    if (was !== is || !sameValue(old, now)) entries.set(key, { before: was ? old : null, after: is ? now : null });
  }
  return {
    kind: previous.kind !== current.kind,
    command: previous.command !== current.command,
    args: !sameList(previous.args, current.args),
    url: previous.url !== current.url,
    entries,
  };
}
