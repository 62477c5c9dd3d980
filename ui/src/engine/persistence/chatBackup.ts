// The chat backup ("chat-backup" format, version 2 written, 1 and 2 read):
// every chat, character and the custom instructions of a user in one JSON
// file, and the conversions between it and the page's documents. A file the
// page writes can always be read back: over-long texts are cut on both sides,
// times that have no ISO form are written as the epoch's zero time, and a
// backup the reader would refuse for its size is not written at all.

import { randomId } from "../ids";
import { isJsonObject, ownMember, type JsonObject, type JsonValue } from "../json";
import { defaultAvatar, personaFields, personaLimits, validAvatar, type Persona, type PersonaRef } from "./localDocument";
import { promptTitle, type SessionDocument } from "./sessionDocument";
import { cutUnits } from "../text";
import { turnText, type Turn, type TurnBlock } from "../turn";
import type { ModelMessage } from "../messages";

export const backupFormat = "chat-backup";
export const backupVersion = 2;

export const backupLimits = {
  textChars: 104_857_600,
  conversations: 20_000,
  personas: 300,
  messages: 10_000,
  idChars: 100,
  titleChars: 500,
  contentChars: 256_000,
  reasoningChars: 200_000,
  reasoningMs: 604_800_000,
  finishChars: 20,
  dateChars: 40,
  personaKeyChars: 64,
  personaNameChars: 200,
  descriptionChars: 200,
  avatarChars: 16,
  customInstructionsChars: 1_500,
  /** A restored title keeps this many characters. */
  restoredTitleChars: 120,
} as const;

export type MessageStatus = "complete" | "aborted" | "error";

export interface BackupMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  status: MessageStatus;
  /** Assistant messages only. */
  finish?: string | null;
  /** Assistant messages with reasoning only. */
  reasoning?: string | null;
  reasoningMs?: number | null;
  createdAt: string;
}

export interface BackupConversation {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  pinnedAt: string | null;
  persona: PersonaRef | null;
  messages: BackupMessage[];
}

export interface ChatBackup {
  format: typeof backupFormat;
  version: number;
  exportedAt: string;
  conversations: BackupConversation[];
  personas: Persona[];
  settings: { customInstructions: string | null };
}

export type ReadBackupError = "too_large" | "not_json" | "invalid";
export type ReadBackupResult = { ok: true; backup: ChatBackup } | { ok: false; error: ReadBackupError };

const epochText = "1970-01-01T00:00:00.000Z";

/** A time as ISO text; a missing time, or one without an ISO form, is the epoch's zero time. */
export function isoTime(ms: number | null | undefined): string {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return epochText;
  try {
    return new Date(ms).toISOString();
  } catch {
    return epochText;
  }
}

/** A time from its text with the platform's date parser; 0 when it does not parse. */
export function parseTime(text: string | null | undefined): number {
  if (typeof text !== "string") return 0;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : 0;
}

/** An assistant message with reasoning text or a reasoning time. */
export function hasReasoning(message: BackupMessage): boolean {
  return (typeof message.reasoning === "string" && message.reasoning.length > 0) || typeof message.reasoningMs === "number";
}

// Writing.

/** The backup cannot be written in a form the reader accepts: too many chats, or a chat with too many messages. */
export class BackupTooLargeError extends Error {
  constructor() {
    super("backup_too_large");
    this.name = "BackupTooLargeError";
  }
}

function idOr(value: string | undefined, fallback: string): string {
  return typeof value === "string" && value.length >= 1 && value.length <= backupLimits.idChars ? value : fallback;
}

function joined(blocks: readonly TurnBlock[], type: "text" | "reasoning"): string {
  const texts: string[] = [];
  for (const block of blocks) if (block.type === type) texts.push(block.text);
  return texts.join("\n\n");
}

/** A chat's character as the reader accepts it; null for one it would refuse. */
function writablePersonaRef(ref: PersonaRef | null | undefined): PersonaRef | null {
  if (!ref) return null;
  const fits = (text: unknown, min: number, max: number): text is string =>
    typeof text === "string" && text.length >= min && text.length <= max;
  if (!fits(ref.name, 0, backupLimits.personaNameChars) || !fits(ref.avatar, 0, backupLimits.avatarChars)) return null;
  if (ref.kind === "builtin" && fits(ref.key, 1, backupLimits.personaKeyChars)) {
    return { kind: "builtin", key: ref.key, name: ref.name, avatar: ref.avatar };
  }
  if (ref.kind === "user" && fits(ref.id, 1, backupLimits.idChars)) {
    return { kind: "user", id: ref.id, name: ref.name, avatar: ref.avatar };
  }
  return null;
}

/** The turns of a session as backup messages; compaction turns are left out. */
export function conversationOf(doc: SessionDocument): BackupConversation {
  const messages: BackupMessage[] = [];
  for (const turn of doc.turns) {
    if (turn.kind === "compact") continue;
    if (turn.prompt.length > 0) {
      messages.push({
        id: idOr(turn.ids?.user, `${turn.id}-u`),
        role: "user",
        content: cutUnits(turn.prompt, backupLimits.contentChars),
        status: "complete",
        createdAt: isoTime(turn.startedAt),
      });
    }
    const answer = turnText(turn);
    const reasoningBlocks = turn.blocks.filter((block) => block.type === "reasoning");
    const withReasoning = reasoningBlocks.length > 0;
    if ((answer.length === 0 && !withReasoning && turn.status === "done") || (turn.status === "running" && answer.length === 0)) {
      continue;
    }
    const status: MessageStatus = turn.status === "aborted" || turn.status === "error" ? turn.status : "complete";
    const head = {
      id: idOr(turn.ids?.assistant, `${turn.id}-a`),
      role: "assistant" as const,
      content: cutUnits(answer, backupLimits.contentChars),
      status,
      finish: turn.status === "length" ? "length" : status === "complete" ? "stop" : null,
    };
    const reasoning = joined(turn.blocks, "reasoning");
    const reasoningMs = reasoningBlocks.reduce((sum, block) => sum + (block.type === "reasoning" ? (block.ms ?? 0) : 0), 0);
    const thinking = withReasoning ? { reasoning: reasoning.length > 0 ? reasoning : null, reasoningMs } : {};
    // The members in the format's order: createdAt last.
    const message: BackupMessage = { ...head, ...thinking, createdAt: isoTime(turn.endedAt ?? turn.startedAt) };
    messages.push(message);
  }
  return {
    id: idOr(doc.externalId, doc.id),
    title: cutUnits(doc.title, backupLimits.titleChars),
    createdAt: isoTime(doc.createdAt),
    updatedAt: isoTime(doc.updatedAt),
    pinnedAt: typeof doc.pinnedAt === "number" ? isoTime(doc.pinnedAt) : null,
    persona: writablePersonaRef(doc.persona),
    messages,
  };
}

/**
 * The backup of the chats among `docs` that have turns, in the given order,
 * with the characters the reader accepts. Throws `BackupTooLargeError` when
 * the reader's limits on chats or messages would refuse the file.
 */
export function writeBackup(
  docs: readonly SessionDocument[],
  personas: readonly Persona[],
  customInstructions: string | null,
  now: Date,
): ChatBackup {
  const chats = docs.filter((doc) => doc.mode === "chat" && doc.turns.length > 0);
  if (chats.length > backupLimits.conversations) throw new BackupTooLargeError();
  const conversations = chats.map(conversationOf);
  if (conversations.some((conversation) => conversation.messages.length > backupLimits.messages)) {
    throw new BackupTooLargeError();
  }
  return {
    format: backupFormat,
    version: backupVersion,
    exportedAt: isoTime(now.getTime()),
    conversations,
    personas: personas.filter((persona) => readBackupPersona(persona) !== null),
    settings: {
      customInstructions:
        customInstructions === null ? null : cutUnits(customInstructions, backupLimits.customInstructionsChars),
    },
  };
}

/** The file's text: two-space indentation. */
export function backupText(backup: ChatBackup): string {
  return JSON.stringify(backup, null, 2);
}

// Reading. Every check that fails rejects the whole file; nothing is read
// into the page until the whole file has passed.

class Invalid extends Error {}

function fail(): never {
  throw new Invalid();
}

function textIn(value: unknown, min: number, max: number): string {
  return typeof value === "string" && value.length >= min && value.length <= max ? value : fail();
}

/** A string the platform's date parser accepts, of at most 40 characters. */
function dateText(value: unknown): string {
  const text = textIn(value, 0, backupLimits.dateChars);
  return Number.isFinite(Date.parse(text)) ? text : fail();
}

function objectIn(value: unknown): JsonObject {
  return isJsonObject(value) ? value : fail();
}

function arrayIn(value: unknown, max: number): unknown[] {
  return Array.isArray(value) && value.length <= max ? value : fail();
}

/** A string cut to `max` at a code-point boundary (an over-long one is not a reason to refuse the file). */
function cutText(value: unknown, max: number): string {
  return typeof value === "string" ? cutUnits(value, max) : fail();
}

function readPersonaRefIn(value: JsonValue | undefined): PersonaRef | null {
  if (value === undefined || value === null) return null;
  const ref = objectIn(value);
  const name = textIn(ownMember(ref, "name"), 0, backupLimits.personaNameChars);
  const avatar = textIn(ownMember(ref, "avatar"), 0, backupLimits.avatarChars);
  const kind = ownMember(ref, "kind");
  if (kind === "builtin") return { kind, key: textIn(ownMember(ref, "key"), 1, backupLimits.personaKeyChars), name, avatar };
  if (kind === "user") return { kind, id: textIn(ownMember(ref, "id"), 1, backupLimits.idChars), name, avatar };
  return fail();
}

const statuses: readonly MessageStatus[] = ["complete", "aborted", "error"];

function readMessage(value: unknown): BackupMessage {
  const message = objectIn(value);
  const role = ownMember(message, "role");
  if (role !== "user" && role !== "assistant") fail();
  const id = textIn(ownMember(message, "id"), 1, backupLimits.idChars);
  const content = cutText(ownMember(message, "content"), backupLimits.contentChars);
  const createdAt = dateText(ownMember(message, "createdAt"));
  const finish = ownMember(message, "finish");
  const status = ownMember(message, "status");
  const read: BackupMessage = {
    id,
    role,
    content,
    status: statuses.find((known) => known === status) ?? "complete",
    createdAt,
  };
  if (finish !== undefined && finish !== null) read.finish = textIn(finish, 0, backupLimits.finishChars);
  else if (role === "assistant") read.finish = null;
  const reasoning = ownMember(message, "reasoning");
  const reasoningMs = ownMember(message, "reasoningMs");
  if (reasoning !== undefined || reasoningMs !== undefined) {
    read.reasoning = typeof reasoning === "string" && reasoning.length <= backupLimits.reasoningChars ? reasoning : null;
    read.reasoningMs =
      typeof reasoningMs === "number" && Number.isInteger(reasoningMs) && reasoningMs >= 0 && reasoningMs <= backupLimits.reasoningMs
        ? reasoningMs
        : null;
  }
  return read;
}

/** A title as restored: single spaces, trimmed, at most 120 characters; "…" for none. */
function restoredTitle(title: string): string {
  const flat = cutUnits(title.replace(/\s+/gu, " ").trim(), backupLimits.restoredTitleChars);
  return flat.length > 0 ? flat : "…";
}

function readConversation(value: unknown): BackupConversation {
  const conversation = objectIn(value);
  const list = arrayIn(ownMember(conversation, "messages"), backupLimits.messages);
  const id = textIn(ownMember(conversation, "id"), 1, backupLimits.idChars);
  const title = cutText(ownMember(conversation, "title"), backupLimits.titleChars);
  const createdAt = dateText(ownMember(conversation, "createdAt"));
  const updatedAt = dateText(ownMember(conversation, "updatedAt"));
  const pinned = ownMember(conversation, "pinnedAt");
  const pinnedAt = pinned === undefined || pinned === null ? null : dateText(pinned);
  const persona = readPersonaRefIn(ownMember(conversation, "persona"));
  const seen = new Set<string>();
  const messages: BackupMessage[] = [];
  for (const entry of list) {
    const message = readMessage(entry);
    if (seen.has(message.id)) continue;
    seen.add(message.id);
    messages.push(message);
  }
  return { id, title: restoredTitle(title), createdAt, updatedAt, pinnedAt, persona, messages };
}

/**
 * A character of a backup as the page keeps it, or null when the reader
 * refuses it: the name and instructions must not be blank or too long, the
 * id 1 to 100 characters, the times readable. The fields then pass the rules
 * of a character the user saves (trimmed, cut, a valid avatar or the name's).
 */
export function readBackupPersona(value: unknown): Persona | null {
  try {
    const persona = objectIn(value);
    const name = textIn(ownMember(persona, "name"), 0, Number.MAX_SAFE_INTEGER).trim();
    const instructions = textIn(ownMember(persona, "instructions"), 0, Number.MAX_SAFE_INTEGER).trim();
    if (name.length < 1 || name.length > personaLimits.nameChars) fail();
    if (instructions.length < 1 || instructions.length > personaLimits.instructionsChars) fail();
    const id = textIn(ownMember(persona, "id"), 1, backupLimits.idChars);
    const createdAt = dateText(ownMember(persona, "createdAt"));
    const updatedAt = dateText(ownMember(persona, "updatedAt"));
    const description = ownMember(persona, "description");
    const avatar = ownMember(persona, "avatar");
    const fields = personaFields({
      name,
      instructions,
      description: typeof description === "string" && description.length <= backupLimits.descriptionChars ? description : "",
      avatar: typeof avatar === "string" && avatar.length <= backupLimits.avatarChars && validAvatar(avatar) ? avatar : defaultAvatar(name),
    });
    return { id, ...fields, createdAt, updatedAt };
  } catch (error) {
    if (error instanceof Invalid) return null;
    throw error;
  }
}

function readSettings(value: JsonValue | undefined): ChatBackup["settings"] {
  if (value === undefined) return { customInstructions: null };
  const settings = objectIn(value);
  const custom = ownMember(settings, "customInstructions");
  if (custom === undefined || custom === null) return { customInstructions: null };
  return { customInstructions: textIn(custom, 0, backupLimits.customInstructionsChars) };
}

/** Reads and checks a backup file's text; nothing of it is used unless all of it passes. */
export function readBackup(text: string): ReadBackupResult {
  if (text.length > backupLimits.textChars) return { ok: false, error: "too_large" };
  let root: unknown;
  try {
    root = JSON.parse(text);
  } catch {
    return { ok: false, error: "not_json" };
  }
  try {
    const file = objectIn(root);
    const version = ownMember(file, "version");
    if (ownMember(file, "format") !== backupFormat || (version !== 1 && version !== 2)) fail();
    const conversations = arrayIn(ownMember(file, "conversations"), backupLimits.conversations);
    const personaList = ownMember(file, "personas");
    const personas = personaList === undefined ? [] : arrayIn(personaList, backupLimits.personas);
    const settings = readSettings(ownMember(file, "settings"));
    const read: BackupConversation[] = [];
    const seen = new Set<string>();
    for (const entry of conversations) {
      const conversation = readConversation(entry);
      if (seen.has(conversation.id)) continue;
      seen.add(conversation.id);
      read.push(conversation);
    }
    const exportedAt = dateText(ownMember(file, "exportedAt"));
    const keptPersonas = personas.map((entry) => readBackupPersona(entry) ?? fail());
    return {
      ok: true,
      backup: { format: backupFormat, version, exportedAt, conversations: read, personas: keptPersonas, settings },
    };
  } catch (error) {
    if (error instanceof Invalid) return { ok: false, error: "invalid" };
    throw error;
  }
}

// Restoring.

/** The sessions store's id rule: 1 to 64 characters of a-z, 0-9 and "-". */
export function isStoreId(text: string): boolean {
  return /^[a-z0-9-]{1,64}$/.test(text);
}

function newTurn(prompt: string, startedAt: number, status: Turn["status"], ids: Turn["ids"]): Turn {
  return { id: randomId("u"), prompt, startedAt, status, blocks: [], credits: 0, changes: [], kind: "normal", ids };
}

/** A conversation as a session document: `localId` (the session it replaces) or its own id when that is a store id. */
export function sessionOf(conversation: BackupConversation, localId: string | null, keepReasoning: boolean): SessionDocument {
  const turns: Turn[] = [];
  let open: Turn | null = null;
  for (const message of conversation.messages) {
    const at = parseTime(message.createdAt);
    if (message.role === "user") {
      if (open) turns.push(open);
      open = newTurn(message.content, at, "aborted", { user: message.id });
      continue;
    }
    open ??= newTurn("", at, "done", {});
    const blocks = open.blocks;
    if (keepReasoning && ((typeof message.reasoning === "string" && message.reasoning.length > 0) || typeof message.reasoningMs === "number")) {
      blocks.push({ type: "reasoning", id: randomId("r"), text: message.reasoning ?? "", startedAt: at, ms: message.reasoningMs ?? 0 });
    }
    if (message.content.length > 0) blocks.push({ type: "text", id: randomId("x"), text: message.content });
    open.status =
      message.status === "aborted" || message.status === "error" ? message.status : message.finish === "length" ? "length" : "done";
    open.endedAt = at;
    open.ids = { ...open.ids, assistant: message.id };
  }
  if (open) turns.push(open);

  const api: ModelMessage[] = [];
  for (const turn of turns) {
    const answer = turnText(turn);
    if (turn.prompt.trim().length === 0 || answer.trim().length === 0 || turn.status === "error") continue;
    api.push({ role: "user", content: turn.prompt }, { role: "assistant", content: answer });
  }

  const id = localId ?? (isStoreId(conversation.id) ? conversation.id : randomId());
  const first = turns[0]?.prompt ?? "";
  const doc: SessionDocument = {
    id,
    mode: "chat",
    title: conversation.title.length > 0 ? conversation.title : promptTitle(first),
    createdAt: parseTime(conversation.createdAt),
    updatedAt: parseTime(conversation.updatedAt),
    turns,
    api,
    todos: [],
    pendingNotes: [],
    persona: conversation.persona,
    pinnedAt: conversation.pinnedAt === null ? null : parseTime(conversation.pinnedAt),
  };
  if (conversation.id !== id) doc.externalId = conversation.id;
  return doc;
}

/** The local characters with the backup's: same id replaces (counted added), else appended up to 30 (else skipped). */
export function mergePersonas(local: readonly Persona[], backup: readonly Persona[]): { list: Persona[]; added: number; skipped: number } {
  const list = [...local];
  let added = 0;
  let skipped = 0;
  for (const persona of backup) {
    const index = list.findIndex((entry) => entry.id === persona.id);
    if (index >= 0) {
      list[index] = persona;
      added += 1;
    } else if (list.length >= personaLimits.maxPersonas) {
      skipped += 1;
    } else {
      list.push(persona);
      added += 1;
    }
  }
  return { list, added, skipped };
}
