// Figures for the agent core: the page's own time per request of the agent
// loop (request body, reply collection, clipping, history copies) against an
// in-memory stream, and the command checks on a long command.

import { runAgentLoop, type StreamFunction } from "../src/engine/run/loop";
import type { ModelMessage } from "../src/engine/messages";
import { decide, hasShellOperators, prefixMatches } from "../src/engine/policy";
import { builtinToolDefinitions } from "../src/engine/tools";

const requests = 40;

function sse(event: string, data: unknown): string {
  return `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
}

/** 300 messages of about 2 MB: user, assistant with a call, tool result, in turn. */
function history(): ModelMessage[] {
  const messages: ModelMessage[] = [];
  const piece = "x".repeat(6_900);
  for (let i = 0; messages.length < 299; i += 1) {
    messages.push({ role: "user", content: `question ${i} ${piece}` });
    messages.push({ role: "assistant", content: `looking ${i}`, toolCalls: [{ id: `old${i}`, name: "read_file", arguments: '{"path":"a"}' }] });
    messages.push({ role: "tool", toolCallId: `old${i}`, content: piece + piece });
  }
  messages.length = 299;
  messages.push({ role: "user", content: "go on" });
  return messages;
}

/** Each reply: some text in pieces, one tool call, usage and its end, already cut into chunks. */
function replyChunks(index: number): string[] {
  const chunks: string[] = [];
  for (let i = 0; i < 20; i += 1) chunks.push(sse("delta", { text: `word ${i} ` }));
  chunks.push(sse("tool_call", { id: `c${index}`, name: "read_file", arguments: '{"path":"src/main.ts"}' }));
  chunks.push(sse("usage", { credits: 1 }));
  chunks.push(sse("done", { finishReason: "tool_calls" }));
  return chunks;
}

async function loopFigures(label: string, resultChars: number): Promise<void> {
  const start = history();
  const bytes = new TextEncoder().encode(JSON.stringify(start)).length;
  let bodyChars = 0;
  const stream: StreamFunction = async function* (body) {
    bodyChars = Math.max(bodyChars, body.length);
    for (const chunk of replyChunks(bodyChars)) yield chunk;
  };
  const result = "r".repeat(resultChars);
  let copies = 0;
  const began = performance.now();
  const end = await runAgentLoop({
    history: start,
    tools: builtinToolDefinitions(),
    context: "Environment: Linux, bash.",
    mcpTools: new Set(),
    signal: new AbortController().signal,
    stream,
    executeTool: async () => ({ content: result, isError: false }),
    onHistory: (copy) => {
      copies += copy.length;
    },
    maxIterations: requests,
  });
  const total = performance.now() - began;
  if (end.iterations !== requests) throw new Error(`made ${end.iterations} requests`);
  console.log(
    `agent loop, ${label}: ${requests} requests from ${start.length} messages / ${(bytes / 1e6).toFixed(2)} MB ` +
      `(largest body ${(bodyChars / 1e6).toFixed(2)} M characters, ${copies} messages copied): ` +
      `${(total / requests).toFixed(2)} ms per request (goal: under 25 ms)`,
  );
}

function perCall(runs: number, work: () => unknown): number {
  for (let i = 0; i < 100; i += 1) work();
  const began = performance.now();
  for (let i = 0; i < runs; i += 1) work();
  return (performance.now() - began) / runs;
}

function commandFigures(): void {
  const command = `npm test ${"--grep a ".repeat(4_000)}`.slice(0, 32_000);
  const rules = [{ kind: "command" as const, prefix: "npm test" }];
  const operators = perCall(2_000, () => hasShellOperators(command));
  const match = perCall(2_000, () => prefixMatches(command, "npm test"));
  const decision = perCall(2_000, () => decide("ask", "run_command", { command }, rules));
  const late = `${command.slice(0, 31_999)};`;
  const lateOperator = perCall(2_000, () => hasShellOperators(late));
  console.log(
    `32,000-character command: operator test ${(operators * 1e3).toFixed(1)} µs (operator at the end ` +
      `${(lateOperator * 1e3).toFixed(1)} µs), prefix match ${(match * 1e3).toFixed(1)} µs, ` +
      `whole decision ${(decision * 1e3).toFixed(1)} µs (goal: under 1 ms)`,
  );
}

export async function main(): Promise<void> {
  for (let round = 1; round <= 3; round += 1) {
    console.log(`round ${round}`);
    await loopFigures("small results", 2_000);
    await loopFigures("100,000-character results (clipped)", 100_000);
    commandFigures();
  }
}
