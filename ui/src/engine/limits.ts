// The engine's two limit sets and the trimming of a chat request's history.

import type { ModelMessage, ModelRole } from "./messages";
import { cutUnits } from "./text";

export const engineLimits = {
  /** Compaction shrinks the history sent for a summary towards this many messages, minus 2. */
  maxMessages: 400,
  /** Compaction shrinks the history sent for a summary towards this many serialized characters, minus 50,000. */
  maxSerializedChars: 1_500_000,
  /** The context text with the project instructions. */
  maxContextChars: 24_000,
  /** Built-in plus MCP tools offered in one agent request. */
  maxTools: 40,
} as const;

export const requestLimits = {
  maxMessageChars: 32_000,
  maxAssistantMessageChars: 64_000,
  maxRequestMessages: 200,
  maxRequestChars: 400_000,
} as const;

/** One message of a chat request. */
export interface ChatRequestMessage {
  role: ModelRole;
  content: string;
}

/** The `messages` of a chat request: blank messages dropped, contents cut, the newest that fit the limits. */
export function trimChatHistory(history: readonly ModelMessage[]): ChatRequestMessage[] {
  const kept: ChatRequestMessage[] = [];
  for (const message of history) {
    if (message.content.trim().length === 0) continue;
    const limit = message.role === "assistant" ? requestLimits.maxAssistantMessageChars : requestLimits.maxMessageChars;
    kept.push({ role: message.role, content: cutUnits(message.content, limit) });
  }

  const taken: ChatRequestMessage[] = [];
  let total = 0;
  for (let index = kept.length - 1; index >= 0 && taken.length < requestLimits.maxRequestMessages; index -= 1) {
    const message = kept[index]!;
    if (taken.length > 0 && total + message.content.length > requestLimits.maxRequestChars) break;
    taken.push(message);
    total += message.content.length;
  }
  taken.reverse();

  while (taken.length > 1 && taken[0]!.role === "assistant") taken.shift();
  return taken;
}
