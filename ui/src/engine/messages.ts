// The model-visible history and the pieces of a streamed reply.

/** A tool call streamed by the model; `arguments` is the raw JSON text. */
export interface ToolCall {
  id: string;
  name: string;
  arguments: string;
}

export type ModelMessage =
  | { role: "user"; content: string }
  | { role: "assistant"; content: string; toolCalls?: ToolCall[] }
  | { role: "tool"; toolCallId: string; content: string };

export type ModelRole = ModelMessage["role"];

/** A tool's result for the model. */
export interface ToolResult {
  content: string;
  isError: boolean;
}
