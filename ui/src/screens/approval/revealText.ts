// A command, path or tool argument as an approval card shows it: nothing of
// it may pass unseen. Hidden characters (see `hasHiddenCharacters`: blank or
// invisible ones, those that change the text's direction, control
// characters) become visible marks ("⟨U+202E⟩", a repeated one "⟨U+00A0⟩×40"),
// and lines that draw as blank become one marked line that says how many
// there were.

import { characterMark, drawsBlank, hasHiddenCharacters, hiddenRuns, hiddenRunsButVariationSelectors } from "../../engine/text";

/** One shown piece of a line: text as it is, or the mark of characters that would not show. */
export interface RevealedPiece {
  mark: boolean;
  text: string;
}

export type RevealedLine = { kind: "text"; pieces: RevealedPiece[] } | { kind: "blank"; count: number };

/** Blank lines of spaces and tabs in a row from which on they are drawn as one marked line. */
export const BLANK_RUN_MARKED = 2;

/** The mark of `char` written `times` times in a row. */
function runMark(char: string, times: number): string {
  return times > 1 ? `${characterMark(char)}\u00d7${times}` : characterMark(char);
}

/** The mark of a run found by `hiddenRuns`: the run and its character. */
function markOf(run: string, char: string): string {
  return runMark(char, run.length / char.length);
}

/** The pieces of one line, each run of a marked character (found by `runs`) apart. */
function pieces(line: string, runs: RegExp): RevealedPiece[] {
  const out: RevealedPiece[] = [];
  let at = 0;
  for (const found of line.matchAll(runs)) {
    if (found.index > at) out.push({ mark: false, text: line.slice(at, found.index) });
    out.push({ mark: true, text: markOf(found[0], found[1]!) });
    at = found.index + found[0].length;
  }
  if (at < line.length || out.length === 0) out.push({ mark: false, text: line.slice(at) });
  return out;
}

/** True when the text holds a character that is shown as a mark (line feeds are not). */
export function hasMarks(text: string): boolean {
  return hasHiddenCharacters(text);
}

/** The text with every marked character as its mark; line feeds stay. */
export function markCharacters(text: string): string {
  return text.replace(hiddenRuns(), markOf);
}

/** A text of one line as shown: every marked character (line feeds too) as its mark. */
export function revealedString(text: string): string {
  return markCharacters(text).replace(/\n+/g, (run) => runMark("\n", run.length));
}

/**
 * The lines of `text` as shown, and how many lines the text has. A line that
 * draws as blank (spaces, tabs and hidden characters only) is blank; blank
 * lines in a row are drawn as one marked line from `BLANK_RUN_MARKED` on, and
 * so is a single one that holds a hidden character, so that no line can push
 * the next one out of view.
 */
export function revealLines(text: string, runs: () => RegExp = hiddenRuns): { lines: RevealedLine[]; count: number } {
  const raw = text.split("\n");
  const lines: RevealedLine[] = [];
  let blanks: string[] = [];
  const flush = () => {
    if (blanks.length >= BLANK_RUN_MARKED || blanks.some(hasHiddenCharacters)) lines.push({ kind: "blank", count: blanks.length });
    else for (const line of blanks) lines.push({ kind: "text", pieces: pieces(line, runs()) });
    blanks = [];
  };
  for (const line of raw) {
    if (drawsBlank(line)) {
      blanks.push(line);
      continue;
    }
    flush();
    lines.push({ kind: "text", pieces: pieces(line, runs()) });
  }
  flush();
  return { lines, count: raw.length };
}

/**
 * The lines of a server's text (a tool's description) as a screen shows them:
 * as `revealLines`, so that no line can push the rest out of view, but with
 * variation selectors unmarked, since they only choose how the character
 * before them looks.
 */
export function serverTextLines(text: string): RevealedLine[] {
  return revealLines(text, hiddenRunsButVariationSelectors).lines;
}

/** True when the server's text is shown with a mark. */
export function serverTextHasMarks(text: string): boolean {
  return hiddenRunsButVariationSelectors().test(text);
}
