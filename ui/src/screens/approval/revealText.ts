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

/**
 * The pieces of one line, each run of a marked character (found by `runs`)
 * apart; at most `maxMarks` marks and the text before the next (`cut` when
 * the line goes on past them).
 */
function linePieces(line: string, runs: RunsOf, maxMarks = Infinity): { pieces: RevealedPiece[]; marks: number; cut: boolean } {
  const out: RevealedPiece[] = [];
  let at = 0;
  let marks = 0;
  for (const found of runs(line)) {
    if (found.index > at) out.push({ mark: false, text: line.slice(at, found.index) });
    if (marks === maxMarks) return { pieces: out, marks, cut: true };
    out.push({ mark: true, text: markOfRun(found.run, found.char) });
    marks += 1;
    at = found.index + found.run.length;
  }
  if (at < line.length || out.length === 0) out.push({ mark: false, text: line.slice(at) });
  return { pieces: out, marks, cut: false };
}

function pieces(line: string, runs: RunsOf): RevealedPiece[] {
  return linePieces(line, runs).pieces;
}

/** True when the text holds a character that is shown as a mark (line feeds are not). */
export function hasMarks(text: string): boolean {
  return hasHiddenCharacters(text);
}

/** A line as drawn before its pieces are made: a line of text, or blank lines drawn as one. */
type DrawnLine = { kind: "text"; line: string } | { kind: "blank"; count: number };

/**
 * The lines of `text` as drawn, in order, made as they are taken: a line that
 * draws as blank (spaces, tabs and hidden characters only) is blank; blank
 * lines in a row are drawn as one marked line from `BLANK_RUN_MARKED` on, and
 * so is a single one that holds a hidden character, so that no line can push
 * the next one out of view.
 */
function* drawnLines(raw: readonly string[]): Generator<DrawnLine> {
  let blanks: string[] = [];
  function* flush(): Generator<DrawnLine> {
    if (blanks.length >= BLANK_RUN_MARKED || blanks.some(hasHiddenCharacters)) yield { kind: "blank", count: blanks.length };
    else for (const line of blanks) yield { kind: "text", line };
    blanks = [];
  }
  for (const line of raw) {
    if (drawsBlank(line)) {
      blanks.push(line);
      continue;
    }
    yield* flush();
    yield { kind: "text", line };
  }
  yield* flush();
}

/** The lines of `text` as shown (see `drawnLines`), and how many lines the text has. */
export function revealLines(text: string, runs: RunsOf = hiddenRunsOf): { lines: RevealedLine[]; count: number } {
  const raw = text.split("\n");
  const lines: RevealedLine[] = [];
  for (const line of drawnLines(raw)) lines.push(line.kind === "blank" ? line : { kind: "text", pieces: pieces(line.line, runs) });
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

/** Which marks a server's text is shown with: of hidden characters, of combining marks stacked past the kept ones. */
export function serverTextMarkKinds(text: string): { hidden: boolean; stacked: boolean } {
  const kinds = { hidden: false, stacked: false };
  for (const found of serverHiddenRunsOf(text)) {
    kinds[found.stacked ? "stacked" : "hidden"] = true;
    if (kinds.hidden && kinds.stacked) break;
  }
  return kinds;
}

/**
 * The start of a server's text as a box clamped to `maxLines` lines draws it
 * (see `serverTextLines`): its first `maxLines` drawn lines and, of these,
 * the text up to its `maxMarks`-th mark, made without reading further; `cut`
 * when the text goes on past them. Each mark is an element of its own, so a
 * text that puts a hidden character after every letter, or a line break
 * after every word, would otherwise draw thousands of them where three lines
 * show.
 */
export function clampedServerLines(text: string, maxLines: number, maxMarks: number): { lines: RevealedLine[]; cut: boolean } {
  const lines: RevealedLine[] = [];
  let marks = 0;
  for (const line of drawnLines(text.split("\n"))) {
    if (lines.length === maxLines) return { lines, cut: true };
    if (line.kind === "blank") {
      lines.push(line);
      continue;
    }
    const made = linePieces(line.line, serverHiddenRunsOf, maxMarks - marks);
    lines.push({ kind: "text", pieces: made.pieces });
    marks += made.marks;
    if (made.cut) return { lines, cut: true };
  }
  return { lines, cut: false };
}

/**
 * How many drawn lines and marks a server's text shows (see
 * `serverTextLines`), counted up to `atMost` (a larger count answers
 * `atMost` + 1).
 */
export function serverTextWeight(text: string, atMost: number): number {
  let weight = 0;
  for (const line of drawnLines(text.split("\n"))) {
    weight += 1;
    if (line.kind === "text") {
      const runs = serverHiddenRunsOf(line.line);
      while (weight <= atMost && !runs.next().done) weight += 1;
    }
    if (weight > atMost) return atMost + 1;
  }
  return weight;
}
