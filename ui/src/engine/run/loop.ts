// The agent loop: a code-mode prompt answered by requests to "/api/agent",
// the reply's tool calls run one after another, their clipped results
// appended, until the model answers without tools, an error or a stop ends
// it, or the request limit is reached. Also the single-reply exchange that
// chat turns and compaction use for one request without tools.

import { readToolArguments } from "./args";
import { AbortedError, ApiError, errorFromResponse } from "../errors";
import type { JsonObject } from "../json";
import type { ModelMessage, ToolCall, ToolResult } from "../messages";
import { collectReply, newReply, type Reply, type ReplyEvent } from "./reply";
import { cutUnits } from "../text";
import type { ToolDefinition } from "../tools";

/** Posts a request body and yields the reply's text chunks (see `stream` of service.ts). */
export type StreamFunction = (body: string, signal: AbortSignal) => AsyncIterable<string>;

/** What the tool executor is given for one checked call. */
export interface ToolInvocation {
  call: ToolCall;
  args: JsonObject;
  signal: AbortSignal;
}

/** Runs one call; may throw (an `AbortedError` after a stop, anything else for a fault). */
export type ExecuteTool = (invocation: ToolInvocation) => Promise<ToolResult>;

/** The loop's live events, tagged by `type`. */
export type LoopEvent =
  | { type: "iteration"; index: number }
  | ReplyEvent
  | { type: "finish"; reason: string }
  | { type: "tool_call"; call: ToolCall; args: JsonObject | null; argError: string | null }
  | { type: "tool_result"; callId: string; result: ToolResult };

export interface LoopOptions {
  /** The model-visible history ending with the new user message; the loop works on a copy. */
  history: readonly ModelMessage[];
  /** The tool definitions of every request of this loop. */
  tools: readonly ToolDefinition[];
  /** The context text, or empty. */
  context: string;
  /** The exposed MCP names of this turn. */
  mcpTools: ReadonlySet<string>;
  /** The run's abort signal. */
  signal: AbortSignal;
  /** POSTs a body to "/api/agent" and yields the reply's chunks. */
  stream: StreamFunction;
  executeTool: ExecuteTool;
  onEvent?: (event: LoopEvent) => void;
  /** Receives a copy of the history at each resting point. */
  onHistory?: (history: ModelMessage[]) => void;
  /** Default 40. */
  maxIterations?: number;
}

export type LoopOutcome = "done" | "length" | "aborted" | "error" | "max_iterations";

export interface LoopResult {
  history: ModelMessage[];
  outcome: LoopOutcome;
  /** Only with the outcome "error". */
  error?: ApiError;
  /** Sum of the credits of every request. */
  credits: number;
  /** The usage object of the last request that had one. */
  lastUsage?: JsonObject;
  /** Requests made. */
  iterations: number;
}

export type SingleReplyOutcome = "done" | "length" | "aborted" | "error";

/** The answer of the single-reply exchange. */
export interface SingleReply {
  text: string;
  outcome: SingleReplyOutcome;
  usage?: JsonObject;
  /** Only with the outcome "error". */
  error?: ApiError;
}

export const defaultMaxIterations = 40;

/** Tool results longer than this enter the history clipped. */
export const maxToolResultChars = 60_000;

/** The result of a call that did not run because the run was stopped. */
export const stopText = "Error: the user stopped the run before this tool call was executed.";

/** The result of a call whose reply ended with an error or without its end. */
export const interruptedText = "Error: the reply was interrupted before this tool call was executed.";

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/**
 * A text of at most `limit` characters unchanged; a longer one as its first
 * 70 % and its last 25 % around a marker with the number of characters left
 * out. Neither cut splits a surrogate pair.
 */
export function clipResult(text: string, limit: number = maxToolResultChars): string {
  if (text.length <= limit) return text;
  const head = cutUnits(text, Math.floor(0.7 * limit));
  let tailStart = text.length - Math.floor(0.25 * limit);
  if (isLowSurrogate(text.charCodeAt(tailStart))) tailStart += 1;
  const omitted = tailStart - head.length;
  return `${head}\n…[${omitted} characters omitted]…\n${text.slice(tailStart)}`;
}

function toolMessage(callId: string, content: string): ModelMessage {
  return { role: "tool", toolCallId: callId, content };
}

/**
 * The history with every unanswered call of an assistant message answered by
 * the interrupted text, placed after the tool messages that follow it. A
 * stored session whose reply broke off can then never wedge later turns.
 */
export function repairToolResults(history: readonly ModelMessage[]): ModelMessage[] {
  const repaired: ModelMessage[] = [];
  for (let index = 0; index < history.length; ) {
    const message = history[index]!;
    repaired.push(message);
    index += 1;
    if (message.role !== "assistant" || !message.toolCalls?.length) continue;
    const answered = new Set<string>();
    while (index < history.length && history[index]!.role === "tool") {
      const answer = history[index]! as Extract<ModelMessage, { role: "tool" }>;
      answered.add(answer.toolCallId);
      repaired.push(answer);
      index += 1;
    }
    for (const call of message.toolCalls) {
      if (!answered.has(call.id)) {
        answered.add(call.id);
        repaired.push(toolMessage(call.id, interruptedText));
      }
    }
  }
  return repaired;
}

/** The credits of a usage object: a finite number or numeric text, else 0. */
export function creditsOf(usage: JsonObject): number {
  const value = Object.prototype.hasOwnProperty.call(usage, "credits") ? usage["credits"] : undefined;
  let number = NaN;
  if (typeof value === "number") number = value;
  else if (typeof value === "string" && value.trim() !== "") number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

function errorEventError(code: string): ApiError {
  return errorFromResponse(200, { error: { code } });
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/** Calls a receiver of the caller; a fault there never ends the loop. */
function deliver<T>(receiver: ((value: T) => void) | undefined, value: T): void {
  if (!receiver) return;
  try {
    receiver(value);
  } catch {
    // The receiver's own fault; the loop goes on.
  }
}

type ReadOutcome = { ok: true; reply: Reply } | { ok: false; reply: Reply; error: unknown };

async function readReply(
  stream: StreamFunction,
  body: string,
  signal: AbortSignal,
  onEvent: ((event: ReplyEvent) => void) | undefined,
): Promise<ReadOutcome> {
  const reply = newReply();
  try {
    await collectReply(stream(body, signal), (event) => deliver(onEvent, event), reply);
    return { ok: true, reply };
  } catch (error) {
    return { ok: false, reply, error };
  }
}

function readFailure(error: unknown): ApiError {
  return error instanceof ApiError ? error : new ApiError("offline", 0);
}

function stoppedBy(error: unknown, signal: AbortSignal): boolean {
  return error instanceof AbortedError || signal.aborted;
}

/** Runs the loop for one prompt. It never throws: every failure ends in an outcome. */
export async function runAgentLoop(options: LoopOptions): Promise<LoopResult> {
  const { signal, onEvent } = options;
  const maxIterations = options.maxIterations ?? defaultMaxIterations;
  const history = repairToolResults(options.history);
  let credits = 0;
  let lastUsage: JsonObject | undefined;
  let iterations = 0;

  const emit = (event: LoopEvent): void => deliver(onEvent, event);
  const rest = (): void => deliver(options.onHistory, history.slice());
  const end = (outcome: LoopOutcome, error?: ApiError): LoopResult => {
    const result: LoopResult = { history, outcome, credits, iterations };
    if (lastUsage !== undefined) result.lastUsage = lastUsage;
    if (error !== undefined) result.error = error;
    return result;
  };
  /** Answers the calls of a reply that broke off, without running them. */
  const answerInterrupted = (calls: readonly ToolCall[]): void => {
    for (const call of calls) {
      emit({ type: "tool_call", call, args: null, argError: null });
      const result: ToolResult = { content: interruptedText, isError: true };
      history.push(toolMessage(call.id, result.content));
      emit({ type: "tool_result", callId: call.id, result });
    }
  };

  for (;;) {
    if (signal.aborted) return end("aborted");
    if (iterations >= maxIterations) return end("max_iterations");
    emit({ type: "iteration", index: iterations });
    iterations += 1;

    const body: { messages: ModelMessage[]; tools: readonly ToolDefinition[]; context?: string } = {
      messages: history,
      tools: options.tools,
    };
    if (options.context.length > 0) body.context = options.context;
    const read = await readReply(options.stream, JSON.stringify(body), signal, onEvent);
    const reply = read.reply;
    if (!read.ok) {
      if (stoppedBy(read.error, signal)) {
        if (reply.text.trim().length > 0) history.push({ role: "assistant", content: reply.text });
        return end("aborted");
      }
      return end("error", readFailure(read.error));
    }

    if (reply.usage !== undefined) {
      lastUsage = reply.usage;
      credits += creditsOf(reply.usage);
    }
    const stopped = signal.aborted || reply.finish === "aborted";
    const calls = stopped ? [] : reply.calls;
    if (reply.text.trim().length > 0 || calls.length > 0) {
      history.push(
        calls.length > 0
          ? { role: "assistant", content: reply.text, toolCalls: calls }
          : { role: "assistant", content: reply.text },
      );
    }
    if (stopped) {
      emit({ type: "finish", reason: "aborted" });
      return end("aborted");
    }
    if (reply.errorCode !== undefined) {
      emit({ type: "finish", reason: "error" });
      answerInterrupted(calls);
      return end("error", errorEventError(reply.errorCode));
    }
    if (reply.finish === null) {
      answerInterrupted(calls);
      return end("error", new ApiError("stream_interrupted", 0));
    }
    emit({ type: "finish", reason: reply.finish });
    if (calls.length === 0) {
      rest();
      return end(reply.finish === "length" ? "length" : "done");
    }

    for (const call of calls) {
      const result = await runCall(call, options, emit);
      const clipped: ToolResult = { ...result, content: clipResult(result.content) };
      history.push(toolMessage(call.id, clipped.content));
      emit({ type: "tool_result", callId: call.id, result: clipped });
    }
    rest();
    if (signal.aborted) return end("aborted");
  }
}

async function runCall(call: ToolCall, options: LoopOptions, emit: (event: LoopEvent) => void): Promise<ToolResult> {
  const { signal } = options;
  if (signal.aborted) {
    emit({ type: "tool_call", call, args: null, argError: null });
    return { content: stopText, isError: true };
  }
  const reading = readToolArguments(call.name, call.arguments, options.mcpTools);
  if (!reading.ok) {
    emit({ type: "tool_call", call, args: null, argError: reading.error });
    return { content: `Error: ${reading.error}`, isError: true };
  }
  emit({ type: "tool_call", call, args: reading.args, argError: null });
  try {
    const result = await options.executeTool({ call, args: reading.args, signal });
    if (typeof result?.content !== "string") throw new Error("the tool gave no text");
    return { content: result.content, isError: result.isError === true };
  } catch (error) {
    if (signal.aborted) return { content: stopText, isError: true };
    return { content: `Error: ${errorMessage(error)}`, isError: true };
  }
}

/**
 * Sends one request and reads its reply, passing live events to `onEvent`.
 * Tool calls of the reply are read but ignored. Never throws.
 */
export async function singleReplyExchange(
  body: string,
  signal: AbortSignal,
  stream: StreamFunction,
  onEvent?: (event: ReplyEvent) => void,
): Promise<SingleReply> {
  const read = await readReply(stream, body, signal, onEvent);
  const reply = read.reply;
  if (!read.ok) {
    if (stoppedBy(read.error, signal)) return { text: reply.text, outcome: "aborted" };
    return { text: "", outcome: "error", error: readFailure(read.error) };
  }
  const withUsage = (answer: SingleReply): SingleReply =>
    reply.usage === undefined ? answer : { ...answer, usage: reply.usage };
  if (signal.aborted || reply.finish === "aborted") return withUsage({ text: reply.text, outcome: "aborted" });
  if (reply.errorCode !== undefined) {
    return withUsage({ text: reply.text, outcome: "error", error: errorEventError(reply.errorCode) });
  }
  if (reply.finish === null) {
    return { text: reply.text, outcome: "error", error: new ApiError("stream_interrupted", 0) };
  }
  return withUsage({ text: reply.text, outcome: reply.finish === "length" ? "length" : "done" });
}
