// The tool executor: runs one checked call of the agent loop and returns what
// the model reads. A built-in call passes the permission policy, shows the
// preview of a file change, waits for the user's approval where the policy
// asks, runs the workspace command and words its answer; an MCP call takes
// the server manager's path.

import {
  askApproval,
  denialText,
  waitWithStop,
  whileRunning,
  type ApprovalDecision,
  type ApprovalRequest,
  type ExecutorHooks,
} from "../approvals";
import { AbortedError } from "../errors";
import { randomId } from "../ids";
import { isJsonObject, ownMember, type JsonObject, type JsonValue } from "../json";
import type { ExecuteTool, ToolInvocation } from "./loop";
import { runMcpCall, type McpBridge } from "../mcpCalls";
import type { McpBinding } from "../mcpTools";
import type { ToolResult } from "../messages";
import { decide, type PermissionDecision } from "../policy";
import { isToolsOwnFile } from "../toolOptions";
import type { TodoItem } from "../store";
import { cutUnits } from "../text";
import { readCommandResult, readEditPreview, readText, readWriteResult, type EditPreview } from "../toolAnswers";
import { writtenIds } from "../turn";
import type { ToolApi } from "../wrappers";

/** The workspace commands of the run's project (see `toolApi`). */
export type ToolBridge = Pick<
  ToolApi,
  | "readFile"
  | "listDir"
  | "glob"
  | "grep"
  | "previewWrite"
  | "previewEdit"
  | "writeFile"
  | "editFile"
  | "runCommand"
  | "killCommand"
>;

export interface ExecutorOptions {
  tools: ToolBridge;
  /** The MCP tools of the turn by exposed name, and the server manager's commands. */
  mcp?: { bindings: ReadonlyMap<string, McpBinding>; bridge: McpBridge };
  hooks: ExecutorHooks;
}

const maxQuestionChars = 1_000;
const maxOptionChars = 200;
const maxTodoChars = 500;

function text(args: JsonObject, name: string): string | undefined {
  const value = ownMember(args, name);
  return typeof value === "string" ? value : undefined;
}

function number(args: JsonObject, name: string): number | undefined {
  const value = ownMember(args, name);
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

function asText(value: unknown): string {
  return typeof value === "string" ? value : value === undefined || value === null ? "" : String(value);
}

/** 0 for the empty text, else the lines, a final line feed not starting another. */
export function lineCount(content: string): number {
  if (content.length === 0) return 0;
  const pieces = content.split("\n").length;
  return content.endsWith("\n") ? pieces - 1 : pieces;
}

function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return JSON.stringify(failure) ?? String(failure);
}

function errorResult(content: string): ToolResult {
  return { content, isError: true };
}

/** A read tool's answer, which must be text. */
async function textResult(tool: string, answer: Promise<unknown>): Promise<ToolResult> {
  return { content: readText(`tool_${tool}`, await answer), isError: false };
}

/** Tools that may wait for the user (an approval or an answer) before they run. */
const toolsThatWait: ReadonlySet<string> = new Set(["write_file", "edit_file", "run_command", "ask_user"]);

/**
 * The id a command or search runs under natively, which its stop names: the call's id made unique. Models repeat call
 * ids from turn to turn, and a stop sent as a run ended waits natively for a run of its id to come; under the call's
 * own id it would stop the next call that has it.
 */
function runId(callId: string): string {
  return `${callId}#${randomId()}`;
}

export function createToolExecutor(options: ExecutorOptions): ExecuteTool {
  const { tools, hooks } = options;

  /** Asks the user when the policy says so; null when no approval was needed. */
  async function approval(decision: PermissionDecision, request: ApprovalRequest, signal: AbortSignal) {
    if (decision.action !== "ask") return null;
    return askApproval(hooks, request, signal);
  }

  function denied(callId: string, answer: ApprovalDecision): ToolResult {
    hooks.onStatus(callId, "running", "denied");
    return errorResult(denialText(answer.reason));
  }

  function startRunning(callId: string, answer: ApprovalDecision | null, signal: AbortSignal): void {
    if (signal.aborted) throw new AbortedError();
    hooks.onStatus(callId, "running", answer === null ? "auto" : answer.kind === "always" ? "always" : "once");
  }

  async function fileChange({ call, args, signal }: ToolInvocation, decision: PermissionDecision): Promise<ToolResult> {
    const path = text(args, "path") ?? "";
    const isWrite = call.name === "write_file";
    const content = text(args, "content") ?? "";
    const oldString = text(args, "old_string") ?? "";
    const newString = text(args, "new_string") ?? "";
    const replaceAll = ownMember(args, "replace_all") === true;
    const preview: EditPreview = isWrite
      ? readEditPreview("tool_preview_write", await tools.previewWrite(path, content))
      : readEditPreview("tool_preview_edit", await tools.previewEdit(path, oldString, newString, replaceAll));
    hooks.onPreview(call.id, preview);
    const tool = isWrite ? "write_file" : "edit_file";
    // Judged by where the write lands too: a path that reaches a tool's own files through a link asks as they do.
    const judged: PermissionDecision = isToolsOwnFile(preview.path) ? { action: "ask" } : decision;
    const answer = await approval(judged, { callId: call.id, tool, path: preview.path, preview }, signal);
    if (answer?.kind === "deny") return denied(call.id, answer);
    if (answer?.kind === "always") await hooks.addAllow({ kind: "edits" });
    startRunning(call.id, answer, signal);

    // What is written is what the user saw: the native side refuses a path that leads elsewhere now, or a
    // file changed since the preview.
    const seen = { path: preview.path, oldHash: preview.oldHash ?? "" };
    const result = isWrite
      ? readWriteResult("tool_write_file", await tools.writeFile(path, content, seen))
      : readWriteResult("tool_edit_file", await tools.editFile(path, oldString, newString, replaceAll, seen));
    hooks.onFileChanged(result.path, result.previous, result.newContent, writtenIds(result), result.shownPath);
    const left =
      result.leftover === undefined ? "" : ` The file it replaced could not be removed and stays as ${result.leftover}.`;
    if (isWrite) {
      const verb = result.previous === null ? "Created" : "Overwrote";
      return { content: `${verb} ${result.shownPath} (${lineCount(result.newContent)} lines).${left}`, isError: false };
    }
    const plural = result.replacements === 1 ? "" : "s";
    return { content: `Edited ${result.shownPath} (${result.replacements} replacement${plural}).${left}`, isError: false };
  }

  async function command({ call, args, signal }: ToolInvocation, decision: PermissionDecision): Promise<ToolResult> {
    const commandText = text(args, "command") ?? "";
    const operators = decision.reason === "operators";
    const request: ApprovalRequest = { callId: call.id, tool: "run_command", command: commandText, operators };
    const description = text(args, "description");
    if (description !== undefined) request.description = description;
    if (decision.suggestedPrefix !== undefined) request.suggestedPrefix = decision.suggestedPrefix;
    const answer = await approval(decision, request, signal);
    if (answer?.kind === "deny") return denied(call.id, answer);
    // The rule is handed on as answered: adding it cleans it and refuses one that would let any command run.
    const prefix = answer?.kind === "always" && !operators ? (answer.prefix ?? decision.suggestedPrefix) : undefined;
    if (prefix !== undefined) await hooks.addAllow({ kind: "command", prefix });
    startRunning(call.id, answer, signal);

    const id = runId(call.id);
    const stop = (): void => {
      tools.killCommand(id).catch(() => undefined);
    };
    const answered = await whileRunning(signal, stop, () =>
      tools.runCommand(id, commandText, number(args, "timeout_seconds"), (output) =>
        hooks.onCommandOutput(call.id, output),
      ),
    );
    const result = readCommandResult("tool_run_command", answered);
    const output = result.output.trim().length > 0 ? result.output : "(no output)";
    if (result.timedOut) {
      const seconds = Math.round(result.durationMs / 1000);
      return errorResult(`Command timed out after ${seconds} s and was terminated.\n${output}`);
    }
    if (result.reaperEnded === true) {
      return errorResult(
        `Command was ended: the process that watches over its processes was ended or stopped, so all of them were ended.\n${output}`,
      );
    }
    if (result.killed) return errorResult(`Command was stopped by the user.\n${output}`);
    return { content: `Exit code: ${result.exitCode ?? "unknown"}\n${output}`, isError: result.exitCode !== 0 };
  }

  async function question({ call, args, signal }: ToolInvocation): Promise<ToolResult> {
    const options = ownMember(args, "options");
    hooks.onStatus(call.id, "awaiting");
    const answer = await waitWithStop(
      hooks.askUser({
        callId: call.id,
        question: cutUnits(text(args, "question") ?? "", maxQuestionChars),
        options: (Array.isArray(options) ? options : []).map((option) => cutUnits(asText(option), maxOptionChars)),
        allowOther: ownMember(args, "allow_other") === true,
      }),
      signal,
    );
    hooks.onStatus(call.id, "running");
    return { content: `The user answered: ${asText(answer)}`, isError: false };
  }

  function todos({ args }: ToolInvocation): ToolResult {
    const items = ownMember(args, "todos");
    const list: TodoItem[] = (Array.isArray(items) ? items : []).filter(isJsonObject).map((item) => ({
      content: cutUnits(asText(ownMember(item, "content")), maxTodoChars),
      status: ownMember(item, "status") as TodoItem["status"],
    }));
    hooks.onTodos(list);
    const completed = list.filter((item) => item.status === "completed").length;
    return { content: `Task list updated (${list.length} tasks, ${completed} completed).`, isError: false };
  }

  /** A search under an id of its own (runId), which the turn's stop ends (it answers what it found so far). */
  function search({ call, signal }: ToolInvocation, work: (id: string) => Promise<JsonValue>): Promise<JsonValue> {
    const id = runId(call.id);
    return whileRunning(signal, () => void tools.killCommand(id).catch(() => undefined), () => work(id));
  }

  async function builtin(invocation: ToolInvocation, decision: PermissionDecision): Promise<ToolResult> {
    const { call, args } = invocation;
    const name = call.name;
    // A call that asks nobody runs from here; the others once the user let them (or answered).
    if (!toolsThatWait.has(name)) hooks.onStatus(call.id, "running");
    switch (name) {
      case "read_file":
        return textResult(
          name,
          tools.readFile(text(args, "path") ?? "", number(args, "offset"), number(args, "limit")),
        );
      case "list_dir":
        return textResult(name, tools.listDir(text(args, "path")));
      case "glob":
        return textResult(name, search(invocation, (id) => tools.glob(text(args, "pattern") ?? "", text(args, "path"), id)));
      case "grep":
        return textResult(
          name,
          search(invocation, (id) =>
            tools.grep({
              pattern: text(args, "pattern") ?? "",
              path: text(args, "path"),
              include: text(args, "include"),
              caseInsensitive: ownMember(args, "case_insensitive") === true,
              maxResults: number(args, "max_results"),
              id,
            }),
          ),
        );
      case "todo_write":
        return todos(invocation);
      case "ask_user":
        return question(invocation);
      case "write_file":
      case "edit_file":
        return fileChange(invocation, decision);
      case "run_command":
        return command(invocation, decision);
      default:
        return errorResult(`Error: unknown tool "${name}".`);
    }
  }

  return async (invocation) => {
    const { call, args } = invocation;
    const binding = options.mcp?.bindings.get(call.name);
    if (binding && options.mcp) return runMcpCall(binding, call, invocation.signal, options.mcp.bridge, hooks);
    try {
      const decision = decide(hooks.getMode(), call.name, args, hooks.getAllowlist());
      if (decision.action === "deny") {
        hooks.onStatus(call.id, "running", "denied");
        return errorResult(`Error: ${decision.reason ?? ""}`);
      }
      return await builtin(invocation, decision);
    } catch (failure) {
      if (failure instanceof AbortedError) throw failure;
      return errorResult(`Error: ${failureText(failure)}`);
    }
  };
}
