// A command, path or tool argument as an approval card shows it: nothing of
// it may pass unseen. Characters that are invisible, change the text's
// direction or control the terminal become visible marks ("⟨U+202E⟩"), and a
// run of blank lines becomes one marked line that says how many there were.

import { characterMark, hiddenCharacter } from "../../engine/text";

/** One shown piece of a line: text as it is, or the mark of a character that would not show. */
export interface RevealedPiece {
  mark: boolean;
  text: string;
}

export type RevealedLine = { kind: "text"; pieces: RevealedPiece[] } | { kind: "blank"; count: number };

/** Blank lines in a row from which on they are drawn as one marked line. */
export const BLANK_RUN_MARKED = 2;

/**
 * What is shown as a mark: the invisible and direction-changing characters,
 * control characters other than the tab and the line feed, and the line and
 * paragraph separators.
 */
const markedSource = `${hiddenCharacter.source}|[\\u0000-\\u0008\\u000b-\\u001f\\u007f-\\u009f\\u2028\\u2029]`;
const marked = new RegExp(markedSource, "g");

/** The pieces of one line, each marked character apart. */
function pieces(line: string): RevealedPiece[] {
  const out: RevealedPiece[] = [];
  let at = 0;
  for (const found of line.matchAll(marked)) {
    if (found.index > at) out.push({ mark: false, text: line.slice(at, found.index) });
    out.push({ mark: true, text: characterMark(found[0]) });
    at = found.index + 1;
  }
  if (at < line.length || out.length === 0) out.push({ mark: false, text: line.slice(at) });
  return out;
}

/** True when the text holds a character that is shown as a mark (line feeds are not). */
export function hasMarks(text: string): boolean {
  return new RegExp(markedSource).test(text);
}

/** The text with every marked character as its mark; line feeds stay. */
export function markCharacters(text: string): string {
  return text.replace(marked, characterMark);
}

/** A text of one line as shown: every marked character (line feeds too) as its mark. */
export function revealedString(text: string): string {
  return markCharacters(text).replace(/\n/g, characterMark);
}

/**
 * The lines of `text` as shown, and how many lines the text has. A line of
 * only spaces and tabs counts as blank.
 */
export function revealLines(text: string): { lines: RevealedLine[]; count: number } {
  const raw = text.split("\n");
  const lines: RevealedLine[] = [];
  let blanks: string[] = [];
  const flush = () => {
    if (blanks.length >= BLANK_RUN_MARKED) lines.push({ kind: "blank", count: blanks.length });
    else for (const line of blanks) lines.push({ kind: "text", pieces: pieces(line) });
    blanks = [];
  };
  for (const line of raw) {
    if (/^[ \t]*$/.test(line)) {
      blanks.push(line);
      continue;
    }
    flush();
    lines.push({ kind: "text", pieces: pieces(line) });
  }
  flush();
  return { lines, count: raw.length };
}
