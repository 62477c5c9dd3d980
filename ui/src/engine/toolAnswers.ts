// The answers of the workspace's tool commands as the page reads them, each
// checked member by member: an answer of another shape is a fault of that
// call, never a value the engine goes on with.

import { isJsonObject, ownMember, type JsonObject } from "./json";

/** A file's content before a change; null stands for a file that did not exist. */
export type Snapshot =
  | { kind: "text"; content: string }
  | { kind: "binary"; base64: string }
  | { kind: "tooLarge"; bytes: number };

/** The answer of `tool_preview_write` and `tool_preview_edit`. */
export interface EditPreview {
  path: string;
  /** Null when the file does not exist or cannot be shown as text. */
  oldContent: string | null;
  newContent: string;
  oldIsBinary: boolean;
  replacements: number;
  /** The SHA-256 (hex) of the bytes the preview read; null for a missing file. */
  oldHash: string | null;
}

/** The answer of `tool_write_file` and `tool_edit_file`. */
export interface WriteResult {
  /** The path written, as the page keeps it and hands back to an undo. */
  path: string;
  /** The same as answers name it: control characters and direction marks written out. */
  shownPath: string;
  previous: Snapshot | null;
  newContent: string;
  replacements: number;
  /** The id of the file written, which an undo of a file the change created is held to. */
  fileId?: string;
  /** The id of the folder it was written in, which an undo that writes the file back is held to. */
  folderId?: string;
  /** The token of the content it left ("<size>:<SHA-256>"), which an undo writes back only over. */
  newHash?: string;
  /** Where the file replaced was left, when it could not be removed (written out as `shownPath` is). */
  leftover?: string;
}

/** The answer of `tool_run_command`. */
export interface CommandResult {
  exitCode: number | null;
  output: string;
  timedOut: boolean;
  killed: boolean;
  durationMs: number;
  truncated: boolean;
  /** The run was ended because the process that watches over its processes ended first. */
  reaperEnded?: boolean;
}

/** A command answered with something the page cannot read. */
export class AnswerError extends Error {
  constructor(command: string) {
    super(`${command} gave an answer of an unexpected shape`);
    this.name = "AnswerError";
  }
}

type Check = (value: unknown) => boolean;

const isString: Check = (value) => typeof value === "string";
const isBoolean: Check = (value) => typeof value === "boolean";
const isCount: Check = (value) => Number.isInteger(value) && (value as number) >= 0;
const orNull =
  (check: Check): Check =>
  (value) =>
    value === null || check(value);
const orAbsent =
  (check: Check): Check =>
  (value) =>
    value === undefined || check(value);

export function isSnapshot(value: unknown): boolean {
  if (!isJsonObject(value)) return false;
  switch (ownMember(value, "kind")) {
    case "text":
      return isString(ownMember(value, "content"));
    case "binary":
      return isString(ownMember(value, "base64"));
    case "tooLarge":
      return isCount(ownMember(value, "bytes"));
    default:
      return false;
  }
}

/** The members of `value` named in `shape`, each passing its check; the command's fault otherwise. */
function readShape<T>(command: string, value: unknown, shape: Record<keyof T, Check>): T {
  if (!isJsonObject(value)) throw new AnswerError(command);
  const result: JsonObject = {};
  for (const [name, check] of Object.entries(shape) as [string, Check][]) {
    const member = ownMember(value, name);
    if (!check(member)) throw new AnswerError(command);
    if (member !== undefined) result[name] = member;
  }
  return result as unknown as T;
}

export function readText(command: string, value: unknown): string {
  if (typeof value !== "string") throw new AnswerError(command);
  return value;
}

export function readEditPreview(command: string, value: unknown): EditPreview {
  return readShape<EditPreview>(command, value, {
    path: isString,
    oldContent: orNull(isString),
    newContent: isString,
    oldIsBinary: isBoolean,
    replacements: isCount,
    oldHash: orNull(isString),
  });
}

export function readWriteResult(command: string, value: unknown): WriteResult {
  return readShape<WriteResult>(command, value, {
    path: isString,
    shownPath: isString,
    previous: orNull(isSnapshot),
    newContent: isString,
    replacements: isCount,
    fileId: orAbsent(isString),
    folderId: orAbsent(isString),
    newHash: orAbsent(isString),
    leftover: orAbsent(isString),
  });
}

export function readCommandResult(command: string, value: unknown): CommandResult {
  return readShape<CommandResult>(command, value, {
    exitCode: orNull(Number.isInteger as Check),
    output: isString,
    timedOut: isBoolean,
    killed: isBoolean,
    durationMs: isCount,
    truncated: isBoolean,
    reaperEnded: orAbsent(isBoolean),
  });
}
