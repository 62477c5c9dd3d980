// Texts of a tool call's view: its duration, the exit code of a command,
// pretty JSON, and the text inside an MCP result's envelope.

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

/** The exit code a command's result reports when it is not 0 ("unknown" included); else null. */
export function commandExitCode(result: string | undefined): string | null {
  const match = /^Exit code: (-?\d+|unknown)(?:\n|$)/.exec(result ?? "");
  return match && match[1] !== "0" ? match[1]! : null;
}
