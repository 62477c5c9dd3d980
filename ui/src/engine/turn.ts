// The visible record of one turn and its blocks, and how a stored turn is
// read back: a member of the wrong type takes its default, members this page
// does not know are kept, and a turn or tool call left open by a page that
// went away (reloaded, or its program killed) reads as stopped, saying why.

import { t } from "../i18n";
import { randomId } from "./ids";
import { isJsonObject, readEntries, type JsonObject, type JsonValue } from "./json";
import { isSnapshot, type Snapshot } from "./toolAnswers";

export type { Snapshot };

/**
 * The ids a write or an edit answered: of the file it left (an undo of a file the turn created is held to it), of
 * the folder it wrote in (an undo that writes the file back is held to it), and the token of the content it left (an
 * undo writes back only over that content).
 */
export interface WrittenIds {
  fileId?: string;
  folderId?: string;
  newHash?: string;
}

/** The ids `from` holds as texts (a change, a tool's or an undo's answer, a stored change), and nothing else of it. */
export function writtenIds(from: {
  readonly fileId?: unknown;
  readonly folderId?: unknown;
  readonly newHash?: unknown;
}): WrittenIds {
  const ids: WrittenIds = {};
  if (typeof from.fileId === "string") ids.fileId = from.fileId;
  if (typeof from.folderId === "string") ids.folderId = from.folderId;
  if (typeof from.newHash === "string") ids.newHash = from.newHash;
  return ids;
}

/**
 * One changed path of a turn: where it resolved, its state before the turn's first change and its text after the
 * last, with the ids its last change answered.
 */
export interface FileChange extends WrittenIds {
  path: string;
  /** The path as the tool's answer wrote it out (control characters and direction marks), for what is said of it. */
  shownPath?: string;
  before: Snapshot | null;
  after: string;
}

/**
 * The characters a name shows written out, as the file tools write them: the controls, C1 controls, and those that
 * break a line or turn the text's direction without showing (U+061C, U+200E-F, U+2028-202E, U+2066-2069), and halves
 * of surrogate pairs standing alone.
 */
const hiddenInNames = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]|\p{Cs}/gu;
const namedControls: Readonly<Record<string, string>> = { "\n": "\\n", "\r": "\\r", "\t": "\\t" };

function writtenOut(char: string): string {
  const code = char.charCodeAt(0);
  if (namedControls[char] !== undefined) return namedControls[char];
  return code < 0x80 ? `\\x${code.toString(16).padStart(2, "0")}` : `\\u${code.toString(16).padStart(4, "0")}`;
}

/**
 * How a change's path is named to the model and the user: as the tool's answer wrote it out, and written out here
 * too, since a stored session may keep it without (or with a raw one). Writing out a written-out name changes nothing.
 */
export function shownPathOf(change: Pick<FileChange, "path" | "shownPath">): string {
  return (change.shownPath ?? change.path).replace(hiddenInNames, writtenOut);
}

export type TurnStatus = "running" | "done" | "aborted" | "length" | "max_iterations" | "error";
/** "stopped": the run was stopped before the call ran or ended (a card never answered, a call cut short). */
export type ToolStatus = "pending" | "awaiting" | "running" | "done" | "error" | "denied" | "stopped";
/** How a tool call came to run or not, as the turn records it: by the policy ("auto"), by the user's answer, or refused. */
export type ToolApproval = "auto" | "once" | "always" | "denied";
export type NoticeLevel = "info" | "warn" | "error";

export interface ReasoningBlock {
  type: "reasoning";
  id: string;
  text: string;
  startedAt: number;
  /** Null while the block is open. */
  ms: number | null;
}

export interface TextBlock {
  type: "text";
  id: string;
  text: string;
}

export interface ToolBlock {
  type: "tool";
  id: string;
  name: string;
  mcp?: { server: string; tool: string; scope: string };
  argsRaw: string;
  args: JsonValue;
  status: ToolStatus;
  approval?: ToolApproval;
  /** When the model's call arrived. */
  startedAt: number;
  /** When the tool began to run, after any wait for the user's approval or answer; absent in older sessions. */
  runStartedAt?: number;
  endedAt?: number;
  result?: string;
  isError?: boolean;
  /** `old` is null for a new file, or one that is not text. */
  preview?: { path: string; old: string | null; new: string };
  /** Live command output, the last 200,000 characters. */
  output?: string;
}

export interface NoticeBlock {
  type: "notice";
  id: string;
  level: NoticeLevel;
  code?: string;
  text: string;
}

export type TurnBlock = ReasoningBlock | TextBlock | ToolBlock | NoticeBlock;

export interface Turn {
  id: string;
  prompt: string;
  startedAt: number;
  endedAt?: number;
  status: TurnStatus;
  blocks: TurnBlock[];
  credits: number;
  changes: FileChange[];
  kind: "normal" | "compact";
  rewound?: boolean;
  /** The paths a rewind could not restore; the turn stays un-rewound until they are. */
  rewindFailed?: string[];
  /** Message ids of an imported chat backup. */
  ids?: { user?: string; assistant?: string };
}

/** The text of a turn's text blocks, in order, joined with two line feeds. */
export function turnText(turn: Turn): string {
  const texts: string[] = [];
  for (const block of turn.blocks) if (block.type === "text") texts.push(block.text);
  return texts.join("\n\n");
}

// Reading stored turns.

const turnStatuses: readonly TurnStatus[] = ["running", "done", "aborted", "length", "max_iterations", "error"];
const toolStatuses: readonly ToolStatus[] = ["pending", "awaiting", "running", "done", "error", "denied", "stopped"];
const approvals: readonly ToolApproval[] = ["auto", "once", "always", "denied"];
const noticeLevels: readonly NoticeLevel[] = ["info", "warn", "error"];

type Fields = Record<string, unknown>;

function str(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

function num(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

function pick<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

/** Sets or removes an optional member. */
function optional(target: Fields, name: string, value: unknown): void {
  if (value === undefined) delete target[name];
  else target[name] = value;
}

function readChange(entry: unknown): FileChange | null {
  if (!isJsonObject(entry) || typeof entry["path"] !== "string") return null;
  // A change without a usable snapshot could not be rewound; it is left out.
  const before = entry["before"];
  if (before !== null && !isSnapshot(before)) return null;
  const shown = typeof entry["shownPath"] === "string" ? { shownPath: entry["shownPath"] } : {};
  return { path: entry["path"], ...shown, before: before as Snapshot | null, after: str(entry["after"], ""), ...writtenIds(entry) };
}

function readBlock(value: unknown): TurnBlock | null {
  if (!isJsonObject(value)) return null;
  const block: Fields = { ...value };
  switch (value["type"]) {
    case "reasoning":
      block["id"] = str(value["id"], randomId("r"));
      block["text"] = str(value["text"], "");
      block["startedAt"] = num(value["startedAt"], 0);
      block["ms"] = typeof value["ms"] === "number" ? value["ms"] : null;
      return block as unknown as ReasoningBlock;
    case "text":
      block["id"] = str(value["id"], randomId("x"));
      block["text"] = str(value["text"], "");
      return block as unknown as TextBlock;
    case "notice":
      block["id"] = str(value["id"], randomId("n"));
      block["level"] = pick(value["level"], noticeLevels, "info");
      optional(block, "code", typeof value["code"] === "string" ? value["code"] : undefined);
      block["text"] = str(value["text"], "");
      return block as unknown as NoticeBlock;
    case "tool":
      return readToolBlock(value, block);
    default:
      return null;
  }
}

/** The code of the notice of a turn stopped by its page's going. */
export const stoppedByReloadCode = "reloaded";

/** Whether the turn was stopped by its page's going (read back with that notice). */
export function stoppedByReload(turn: Turn): boolean {
  return turn.blocks.some((block) => block.type === "notice" && block.code === stoppedByReloadCode);
}

/** Why a turn or tool call left open by a page that went away ended. */
export function stoppedByReloadText(): string {
  return t("turn.stoppedByReload");
}

function readToolBlock(value: JsonObject, block: Fields): ToolBlock {
  let status = pick(value["status"], toolStatuses, "error");
  // A call still open when the page went was cut short: stopped, saying why.
  const open = status === "pending" || status === "awaiting" || status === "running";
  if (open) status = "stopped";
  block["id"] = str(value["id"], randomId("c"));
  block["name"] = str(value["name"], "");
  const mcp = value["mcp"];
  optional(
    block,
    "mcp",
    isJsonObject(mcp) ? { server: str(mcp["server"], ""), tool: str(mcp["tool"], ""), scope: str(mcp["scope"], "") } : undefined,
  );
  block["argsRaw"] = str(value["argsRaw"], "");
  block["args"] = value["args"] === undefined ? null : value["args"];
  block["status"] = status;
  optional(block, "approval", approvals.includes(value["approval"] as ToolApproval) ? value["approval"] : undefined);
  block["startedAt"] = num(value["startedAt"], 0);
  optional(block, "runStartedAt", typeof value["runStartedAt"] === "number" ? value["runStartedAt"] : undefined);
  optional(block, "endedAt", typeof value["endedAt"] === "number" ? value["endedAt"] : undefined);
  optional(block, "result", typeof value["result"] === "string" ? value["result"] : open ? stoppedByReloadText() : undefined);
  block["isError"] = open || (typeof value["isError"] === "boolean" ? value["isError"] : status === "error");
  const preview = value["preview"];
  optional(
    block,
    "preview",
    isJsonObject(preview)
      ? { path: str(preview["path"], ""), old: typeof preview["old"] === "string" ? preview["old"] : null, new: str(preview["new"], "") }
      : undefined,
  );
  optional(block, "output", typeof value["output"] === "string" ? value["output"] : undefined);
  return block as unknown as ToolBlock;
}

/** A stored turn as the page uses it, or null when it is not an object. */
export function readTurn(value: unknown): Turn | null {
  if (!isJsonObject(value)) return null;
  const turn: Fields = { ...value };
  turn["id"] = str(value["id"], randomId("u"));
  turn["prompt"] = str(value["prompt"], "");
  turn["startedAt"] = num(value["startedAt"], 0);
  optional(turn, "endedAt", typeof value["endedAt"] === "number" ? value["endedAt"] : undefined);
  // A turn still running when the page went reads as stopped, with the reason.
  const status = pick(value["status"], turnStatuses, "running");
  turn["status"] = status === "running" ? "aborted" : status;
  turn["blocks"] = readEntries(value["blocks"], readBlock);
  if (status === "running") {
    const notice: NoticeBlock = { type: "notice", id: randomId("n"), level: "info", code: stoppedByReloadCode, text: stoppedByReloadText() };
    turn["blocks"] = [...(turn["blocks"] as TurnBlock[]), notice];
  }
  turn["credits"] = num(value["credits"], 0);
  turn["changes"] = readEntries(value["changes"], readChange);
  turn["kind"] = value["kind"] === "compact" ? "compact" : "normal";
  optional(turn, "rewound", value["rewound"] === true ? true : undefined);
  const failed = value["rewindFailed"];
  optional(
    turn,
    "rewindFailed",
    Array.isArray(failed) && failed.every((path) => typeof path === "string") && failed.length > 0 ? failed : undefined,
  );
  const ids = value["ids"];
  optional(turn, "ids", isJsonObject(ids) ? readIds(ids) : undefined);
  return turn as unknown as Turn;
}

function readIds(ids: JsonObject): Turn["ids"] {
  const kept: { user?: string; assistant?: string } = {};
  if (typeof ids["user"] === "string") kept.user = ids["user"];
  if (typeof ids["assistant"] === "string") kept.assistant = ids["assistant"];
  return kept;
}
