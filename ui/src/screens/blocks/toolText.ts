// Texts of a tool call's view: its duration, the one-line summary of its
// arguments, the exit code of a command, pretty JSON, and the text inside an
// MCP result's envelope.

import type { JsonValue } from "../../engine/json";
import { isJsonObject } from "../../engine/json";

/** "850 ms", "1.5 s", "12 s". */
export function formatDuration(ms: number): string {
  if (ms < 1_000) return `${Math.max(0, Math.round(ms))} ms`;
  const seconds = ms / 1_000;
  return `${seconds.toFixed(ms < 10_000 ? 1 : 0)} s`;
}

/** The text as JSON indented by two spaces, or unchanged when it is not JSON. */
export function prettyJson(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

const mcpEnvelope = /^<mcp_result[^>]*>\n([\s\S]*)\n<\/mcp_result>/;

/** The text inside an MCP result's envelope, without the notes after it; else the whole text. */
export function unwrapMcpResult(text: string): string {
  const match = mcpEnvelope.exec(text);
  return match ? match[1]! : text;
}

/** The member of the summary, by built-in tool. */
const summaryMember: Readonly<Record<string, string>> = {
  read_file: "path",
  write_file: "path",
  edit_file: "path",
  list_dir: "path",
  glob: "pattern",
  grep: "pattern",
  run_command: "command",
  ask_user: "question",
};

/** The one-line summary of a built-in tool's parsed arguments; empty when there is none. */
export function toolSummary(name: string, args: JsonValue): string {
  if (!isJsonObject(args)) return name === "list_dir" ? "." : "";
  if (name === "todo_write") return Array.isArray(args["todos"]) ? String(args["todos"].length) : "";
  const member = summaryMember[name];
  if (member === undefined) return "";
  const value = args[member];
  if (typeof value === "string") return value;
  return name === "list_dir" ? "." : "";
}

/** The exit code a command's result reports when it is not 0 ("unknown" included); else null. */
export function commandExitCode(result: string | undefined): string | null {
  const match = /^Exit code: (-?\d+|unknown)(?:\n|$)/.exec(result ?? "");
  return match && match[1] !== "0" ? match[1]! : null;
}
