// What the composer offers while the user types: slash commands after a
// leading "/", project files after an "@" that starts a word, and the text a
// picked file leaves behind.

import { slashCommands, type SlashCommand } from "../../engine/composer";
import type { Mode } from "../../engine/store";

/** The most file rows the list shows. */
export const MAX_FILE_SUGGESTIONS = 8;
/** Collection of candidates stops once it holds more than this many. */
const MAX_COLLECTED_PATHS = 4_000;

export type Suggestion = { kind: "slash"; value: SlashCommand } | { kind: "file"; value: string };

function baseName(lowerPath: string): string {
  const trimmed = lowerPath.endsWith("/") ? lowerPath.slice(0, -1) : lowerPath;
  return trimmed.slice(trimmed.lastIndexOf("/") + 1);
}

/** How well a path matches: 4 its name starts with the query, 3 its path does, 2 its name holds it, 1 its path does; 0 no match. */
function matchClass(lowerPath: string, query: string): number {
  if (query.length === 0) return 1;
  const name = baseName(lowerPath);
  if (name.startsWith(query)) return 4;
  if (lowerPath.startsWith(query)) return 3;
  if (name.includes(query)) return 2;
  return lowerPath.includes(query) ? 1 : 0;
}

/**
 * The best paths for a query, at most eight: by class, then shorter paths
 * first, then list order. Candidates are collected in list order until more
 * than 4,000 are held.
 */
export function rankFileMatches(paths: readonly string[], query: string): string[] {
  const q = query.toLowerCase();
  const candidates: { path: string; score: number }[] = [];
  for (const path of paths) {
    const kind = matchClass(path.toLowerCase(), q);
    if (kind === 0) continue;
    candidates.push({ path, score: kind * 1000 - path.length });
    if (candidates.length > MAX_COLLECTED_PATHS) break;
  }
  candidates.sort((a, b) => b.score - a.score);
  return candidates.slice(0, MAX_FILE_SUGGESTIONS).map((candidate) => candidate.path);
}

/** The letters after a lone leading "/" on one line ("" for "/" alone); null when the text is no command being typed. */
export function slashQuery(text: string): string | null {
  if (/[\r\n]/.test(text)) return null;
  const match = /^\/([a-z]*)$/.exec(text.trim());
  return match ? match[1]! : null;
}

export interface Mention {
  /** Where the "@" stands. */
  start: number;
  query: string;
}

/** The "@" word that ends at the caret, when the "@" starts the text or follows white space. */
export function mentionAt(text: string, caret: number): Mention | null {
  const match = /(^|\s)@([^\s@]*)$/.exec(text.slice(0, caret));
  if (!match) return null;
  return { start: match.index + match[1]!.length, query: match[2]! };
}

export interface SuggestionState {
  rows: Suggestion[];
  slash: string | null;
  mention: string | null;
}

/** The list for the text and caret: commands first; files only in code mode with a project. */
export function suggestionsFor(
  text: string,
  caret: number,
  context: { mode: Mode; hasProject: boolean; files: readonly string[] },
): SuggestionState {
  const slash = slashQuery(text);
  if (slash !== null) {
    const rows = slashCommands.filter((name) => name.startsWith(slash)).map((value): Suggestion => ({ kind: "slash", value }));
    return { rows, slash, mention: null };
  }
  const mention = context.mode === "code" && context.hasProject ? mentionAt(text, caret) : null;
  if (mention === null) return { rows: [], slash: null, mention: null };
  const rows = rankFileMatches(context.files, mention.query).map((value): Suggestion => ({ kind: "file", value }));
  return { rows, slash: null, mention: mention.query };
}

/**
 * The text with the mention before the caret replaced by "@" and the path,
 * and a space unless the path is a folder; the caret goes after the insertion.
 */
export function insertMention(text: string, caret: number, path: string): { text: string; caret: number } {
  const mention = mentionAt(text, caret);
  if (mention === null) return { text, caret };
  const inserted = `@${path}${path.endsWith("/") ? "" : " "}`;
  return { text: text.slice(0, mention.start) + inserted + text.slice(caret), caret: mention.start + inserted.length };
}
