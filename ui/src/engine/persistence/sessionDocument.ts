// One conversation as stored (`SessionDocument`), its session-list entry
// (`SessionMeta`), the title a session takes from its first prompt, the list
// order, and how documents and entries read back from the store are cleaned.

import { isJsonObject, readEntries, type JsonObject } from "../json";
import { readPersonaRef, type PersonaRef } from "./localDocument";
import { repairToolResults } from "../run/loop";
import type { ModelMessage, ToolCall } from "../messages";
import type { Mode } from "./settingsDocument";
import { cutUnits } from "../text";
import { readTurn, stoppedByReload, turnText, type Turn } from "../turn";

export interface TodoItem {
  content: string;
  status: "pending" | "in_progress" | "completed";
}

export interface SessionDocument {
  id: string;
  mode: Mode;
  title: string;
  createdAt: number;
  updatedAt: number;
  turns: Turn[];
  api: ModelMessage[];
  todos: TodoItem[];
  pendingNotes: string[];
  persona?: PersonaRef | null;
  pinnedAt?: number | null;
  externalId?: string;
  /** Members of a newer page are kept as they are and written back. */
  [member: string]: unknown;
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

export function newSessionDocument(mode: Mode, id: string, now = Date.now()): SessionDocument {
  return { id, mode, title: "", createdAt: now, updatedAt: now, turns: [], api: [], todos: [], pendingNotes: [] };
}

const titleChars = 60;
const titleCutAfter = 30;

/** The title a prompt gives a session: single spaces, at most 60 characters and "…". */
export function promptTitle(text: string): string {
  const flat = text.replace(/\s+/gu, " ").trim();
  if (flat.length === 0) return "…";
  if (flat.length <= titleChars) return flat;
  let head = cutUnits(flat, titleChars);
  const space = head.lastIndexOf(" ");
  if (space > titleCutAfter) head = head.slice(0, space);
  return `${head.trim()}…`;
}

export function metaOf(doc: SessionDocument): SessionMeta {
  const meta: SessionMeta = {
    id: doc.id,
    title: doc.title,
    mode: doc.mode,
    createdAt: doc.createdAt,
    updatedAt: doc.updatedAt,
    turnCount: doc.turns.length,
    pinnedAt: doc.pinnedAt ?? null,
    personaAvatar: doc.persona?.avatar ?? null,
  };
  if (doc.externalId) meta.externalId = doc.externalId;
  return meta;
}

/** Pinned first, latest pin first; then latest update first; ties keep their order. */
export function listOrder(entries: readonly SessionMeta[]): SessionMeta[] {
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort(
      (a, b) =>
        (b.entry.pinnedAt ?? 0) - (a.entry.pinnedAt ?? 0) || b.entry.updatedAt - a.entry.updatedAt || a.index - b.index,
    )
    .map(({ entry }) => entry);
}

function finiteOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** The session-list entries of a `sessions_list` answer, cleaned and in list order. */
export function readSessionList(value: unknown): SessionMeta[] {
  return listOrder(readSessionEntries(value));
}

/** The entries of a `sessions_list` answer, cleaned, in the store's order (newest first). */
export function readSessionEntries(value: unknown): SessionMeta[] {
  return readEntries(value, readListEntry);
}

function readListEntry(entry: unknown): SessionMeta | null {
  if (!isJsonObject(entry) || typeof entry["id"] !== "string") return null;
  const meta: SessionMeta = {
    id: entry["id"],
    title: typeof entry["title"] === "string" ? entry["title"] : "",
    mode: entry["mode"] === "chat" ? "chat" : "code",
    createdAt: finiteOr(entry["createdAt"], 0),
    updatedAt: finiteOr(entry["updatedAt"], 0),
    turnCount: finiteOr(entry["turnCount"], 0),
    pinnedAt: typeof entry["pinnedAt"] === "number" ? entry["pinnedAt"] : null,
    personaAvatar: typeof entry["personaAvatar"] === "string" ? entry["personaAvatar"] : null,
  };
  if (typeof entry["externalId"] === "string") meta.externalId = entry["externalId"];
  return meta;
}

function readToolCall(call: unknown): ToolCall | null {
  if (!isJsonObject(call) || typeof call["id"] !== "string" || typeof call["name"] !== "string") return null;
  return { id: call["id"], name: call["name"], arguments: typeof call["arguments"] === "string" ? call["arguments"] : "" };
}

/** A stored message as the model sees it, or null when it is not a well-formed one. */
function readMessage(value: unknown): ModelMessage | null {
  if (!isJsonObject(value) || typeof value["content"] !== "string") return null;
  const content = value["content"];
  switch (value["role"]) {
    case "user":
      return { role: "user", content };
    case "assistant": {
      const toolCalls = readEntries(value["toolCalls"], readToolCall);
      return toolCalls.length > 0 ? { role: "assistant", content, toolCalls } : { role: "assistant", content };
    }
    case "tool":
      return typeof value["toolCallId"] === "string" ? { role: "tool", toolCallId: value["toolCallId"], content } : null;
    default:
      return null;
  }
}

/**
 * The well-formed messages of a stored history, in order. A tool result is
 * kept only after the assistant message that asked for it; the calls left
 * unanswered are answered by the loop's repair.
 */
export function readHistory(value: unknown): ModelMessage[] {
  if (!Array.isArray(value)) return [];
  const messages: ModelMessage[] = [];
  let open = new Set<string>();
  for (const entry of value) {
    const message = readMessage(entry);
    if (!message) continue;
    if (message.role === "tool") {
      if (!open.delete(message.toolCallId)) continue;
    } else {
      open = new Set(message.role === "assistant" ? (message.toolCalls ?? []).map((call) => call.id) : []);
    }
    messages.push(message);
  }
  return repairToolResults(messages);
}

/**
 * The history with the prompt of a last turn that the page's going stopped
 * (read back as stopped with the reason) and its reply so far, when the
 * history does not hold them yet: the model still sees what was asked.
 */
function withStoppedPrompt(api: ModelMessage[], turns: readonly Turn[]): ModelMessage[] {
  const last = turns[turns.length - 1];
  if (!last || last.kind !== "normal" || last.prompt.trim().length === 0) return api;
  if (!stoppedByReload(last)) return api;
  const asked = [...api].reverse().find((message) => message.role === "user");
  if (asked && asked.content.startsWith(last.prompt)) return api;
  const reply = turnText(last);
  const added: ModelMessage[] = [{ role: "user", content: last.prompt }];
  if (reply.trim().length > 0) added.push({ role: "assistant", content: reply });
  return [...api, ...added];
}

const todoStatuses = ["pending", "in_progress", "completed"] as const;
const maxTodoChars = 500;

function readTodo(entry: unknown): TodoItem | null {
  if (!isJsonObject(entry) || typeof entry["content"] !== "string") return null;
  const status = todoStatuses.find((name) => name === entry["status"]) ?? "pending";
  return { content: cutUnits(entry["content"], maxTodoChars), status };
}

/**
 * A document read back with `session_load`, cleaned: every member this page
 * knows takes its default when missing or mistyped; members it does not know
 * stay, so a newer page's data survives the next save.
 */
export function readSessionDocument(value: unknown, id: string, now = Date.now()): SessionDocument {
  const stored: JsonObject = isJsonObject(value) ? value : {};
  const doc = { ...stored } as Record<string, unknown>;
  doc["id"] = id;
  doc["mode"] = stored["mode"] === "chat" ? "chat" : "code";
  doc["title"] = typeof stored["title"] === "string" ? stored["title"] : "";
  doc["createdAt"] = finiteOr(stored["createdAt"], now);
  doc["updatedAt"] = finiteOr(stored["updatedAt"], now);
  doc["turns"] = readEntries(stored["turns"], readTurn);
  doc["api"] = withStoppedPrompt(readHistory(stored["api"]), doc["turns"] as Turn[]);
  doc["todos"] = readEntries(stored["todos"], readTodo);
  doc["pendingNotes"] = readEntries(stored["pendingNotes"], (note) => (typeof note === "string" ? note : null));
  doc["persona"] = readPersonaRef(stored["persona"]);
  doc["pinnedAt"] = typeof stored["pinnedAt"] === "number" ? stored["pinnedAt"] : null;
  if (typeof stored["externalId"] === "string") doc["externalId"] = stored["externalId"];
  else delete doc["externalId"];
  return doc as SessionDocument;
}
