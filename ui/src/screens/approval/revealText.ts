// A command, path or tool argument as an approval card shows it: nothing of
// it may pass unseen. Hidden characters (see `hasHiddenCharacters`: blank or
// invisible ones, those that change the text's direction, control
// characters) become visible marks ("⟨U+202E⟩", a repeated one "⟨U+00A0⟩×40"),
// and lines that draw as blank become one marked line that says how many
// there were.

import { drawsBlank, hasHiddenCharacters, hiddenRunsOf, markOfRun, serverHiddenRunsOf, type HiddenRun } from "../../engine/text";

export { markCharacters, revealedString } from "../../engine/text";

/** One shown piece of a line: text as it is, or the mark of characters that would not show. */
export interface RevealedPiece {
  mark: boolean;
  text: string;
}

export type RevealedLine = { kind: "text"; pieces: RevealedPiece[] } | { kind: "blank"; count: number };

/** Blank lines of spaces and tabs in a row from which on they are drawn as one marked line. */
export const BLANK_RUN_MARKED = 2;

/** The runs of marked characters of a text. */
type RunsOf = (text: string) => Iterable<HiddenRun>;

/** The pieces of one line, each run of a marked character (found by `runs`) apart. */
function pieces(line: string, runs: RunsOf): RevealedPiece[] {
  const out: RevealedPiece[] = [];
  let at = 0;
  for (const found of runs(line)) {
    if (found.index > at) out.push({ mark: false, text: line.slice(at, found.index) });
    out.push({ mark: true, text: markOfRun(found.run, found.char) });
    at = found.index + found.run.length;
  }
  if (at < line.length || out.length === 0) out.push({ mark: false, text: line.slice(at) });
  return out;
}

/** True when the text holds a character that is shown as a mark (line feeds are not). */
export function hasMarks(text: string): boolean {
  return hasHiddenCharacters(text);
}

/**
 * The lines of `text` as shown, and how many lines the text has. A line that
 * draws as blank (spaces, tabs and hidden characters only) is blank; blank
 * lines in a row are drawn as one marked line from `BLANK_RUN_MARKED` on, and
 * so is a single one that holds a hidden character, so that no line can push
 * the next one out of view.
 */
export function revealLines(text: string, runs: RunsOf = hiddenRunsOf): { lines: RevealedLine[]; count: number } {
  const raw = text.split("\n");
  const lines: RevealedLine[] = [];
  let blanks: string[] = [];
  const flush = () => {
    if (blanks.length >= BLANK_RUN_MARKED || blanks.some(hasHiddenCharacters)) lines.push({ kind: "blank", count: blanks.length });
    else for (const line of blanks) lines.push({ kind: "text", pieces: pieces(line, runs) });
    blanks = [];
  };
  for (const line of raw) {
    if (drawsBlank(line)) {
      blanks.push(line);
      continue;
    }
    flush();
    lines.push({ kind: "text", pieces: pieces(line, runs) });
  }
  flush();
  return { lines, count: raw.length };
}

/**
 * The lines of a server's text (a tool's description) as a screen shows them:
 * as `revealLines`, so that no line can push the rest out of view, but with
 * a variation selector unmarked where it chooses how the character before it
 * looks (see `choosesLook`).
 */
export function serverTextLines(text: string): RevealedLine[] {
  return revealLines(text, serverHiddenRunsOf).lines;
}

/** True when the server's text is shown with a mark. */
export function serverTextHasMarks(text: string): boolean {
  return !serverHiddenRunsOf(text).next().done;
}
