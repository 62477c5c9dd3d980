// Texts of a tool call's view: its duration, the exit code of a command,
// pretty JSON, and the text inside an MCP result's envelope.

import { translator } from "../../i18n";

/**
 * A duration in the interface language: milliseconds below a second, then
 * seconds with one decimal below ten and none from ten on ("850 ms", "1.5 s",
 * "12 s"; in Turkish "1,5 sn").
 */
export function formatDuration(ms: number, lang: string): string {
  const t = translator(lang);
  if (ms < 1_000) return t("common.milliseconds", { n: Math.max(0, Math.round(ms)) });
  const decimals = ms < 10_000 ? 1 : 0;
  const seconds = new Intl.NumberFormat(lang === "tr" ? "tr-TR" : "en-US", {
    minimumFractionDigits: decimals,
    maximumFractionDigits: decimals,
  }).format(ms / 1_000);
  return t("common.seconds", { n: seconds });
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

const commandEnds = /^(Command was stopped by the user\.|Command timed out after \d+ s and was terminated\.)\n/;

/**
 * The first line of a stopped or timed-out command's result, whose rest
 * repeats the command's output; null for any other result.
 */
export function commandEndNote(result: string | undefined): string | null {
  const match = commandEnds.exec(result ?? "");
  return match ? match[1]! : null;
}
