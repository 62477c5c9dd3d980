// The reply collector: turns the server events of one reply into its text,
// tool calls, usage, finish reason and error code.

import { ownMember, type JsonObject, type JsonValue } from "../json";
import type { ToolCall } from "../messages";
import { SseParser, type SseEvent } from "./sse";

export interface Reply {
  text: string;
  calls: ToolCall[];
  /** Null until a `done` event arrives. */
  finish: string | null;
  /** The object of the last `usage` event. */
  usage?: JsonObject;
  /** The code of the last `error` event. */
  errorCode?: string;
}

/** Live events passed on while a reply streams. */
export type ReplyEvent =
  | { type: "reasoning"; text: string }
  | { type: "delta"; text: string }
  | { type: "usage"; usage: JsonObject };

export function newReply(): Reply {
  return { text: "", calls: [], finish: null };
}

function stringMember(object: JsonObject, name: string): string | undefined {
  const value = ownMember(object, name);
  return typeof value === "string" ? value : undefined;
}

function parseData(data: string): JsonObject | null {
  let value: JsonValue;
  try {
    value = JSON.parse(data) as JsonValue;
  } catch {
    return null;
  }
  // Arrays count as objects without the members read below.
  return typeof value === "object" && value !== null ? (value as JsonObject) : null;
}

function addToolCall(reply: Reply, data: JsonObject): void {
  let id = stringMember(data, "id") ?? "";
  if (id.length > 0 && reply.calls.some((call) => call.id === id)) return;
  if (id.length === 0) id = `call_local_${reply.calls.length + 1}_${Date.now().toString(36)}`;
  const name = stringMember(data, "name") ?? "";
  const raw = ownMember(data, "arguments");
  const args = raw === undefined ? "" : typeof raw === "string" ? raw : JSON.stringify(raw);
  reply.calls.push({ id, name, arguments: args });
}

/** Applies one parsed event to the reply; live events go to `onEvent`. */
export function handleServerEvent(reply: Reply, event: SseEvent, onEvent: (event: ReplyEvent) => void): void {
  const data = parseData(event.data);
  if (data === null) return;
  switch (event.event) {
    case "reasoning": {
      const text = stringMember(data, "text");
      if (text) onEvent({ type: "reasoning", text });
      break;
    }
    case "delta": {
      const text = stringMember(data, "text");
      if (text) {
        reply.text += text;
        onEvent({ type: "delta", text });
      }
      break;
    }
    case "tool_call":
      addToolCall(reply, data);
      break;
    case "usage":
      reply.usage = data;
      onEvent({ type: "usage", usage: data });
      break;
    case "done":
      reply.finish = stringMember(data, "finishReason") ?? "other";
      break;
    case "error":
      reply.errorCode = stringMember(data, "code") ?? "generic";
      break;
    default:
      break;
  }
}

/**
 * Reads a reply's chunks into `reply` and returns it. A failure of the chunk
 * sequence reaches the caller unchanged; what arrived before it stays in `reply`.
 */
export async function collectReply(
  chunks: AsyncIterable<string>,
  onEvent: (event: ReplyEvent) => void,
  reply: Reply,
): Promise<Reply> {
  const parser = new SseParser();
  for await (const chunk of chunks) {
    for (const event of parser.push(chunk)) handleServerEvent(reply, event, onEvent);
  }
  for (const event of parser.flush()) handleServerEvent(reply, event, onEvent);
  return reply;
}
