// Text helpers of the engine. Lengths are UTF-16 code units, the page's string length.

import { variationBases } from "./variationSequences";
import { drawsNothingRanges } from "./drawsNothing";

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/**
 * The first `maxUnits` code units of `text`. A cut that would split a surrogate
 * pair moves back before the pair, so the result is always valid text for the
 * native side's UTF-8 conversion.
 */
export function cutUnits(text: string, maxUnits: number): string {
  if (text.length <= maxUnits) return text;
  let end = Math.max(0, Math.floor(maxUnits));
  if (end > 0 && isHighSurrogate(text.charCodeAt(end - 1)) && isLowSurrogate(text.charCodeAt(end))) {
    end -= 1;
  }
  return text.slice(0, end);
}

/**
 * Characters that draw as blank space or as nothing, decided from Unicode's
 * own properties: white space, default-ignorable code points (zero-width and
 * format characters, variation selectors, tag characters, the Hangul
 * fillers), bidi controls, the other format characters, the braille blank
 * (U+2800), a symbol drawn as an empty cell, and the object replacement
 * character (U+FFFC), which the web view draws as nothing.
 */
const blankDrawnMembers = String.raw`\p{White_Space}\p{Default_Ignorable_Code_Point}\p{Bidi_Control}\p{Cf}\u2800\ufffc`;
const blankDrawnClass = `[${blankDrawnMembers}]`;

/**
 * A hidden character: one that draws as blank or as nothing, or that changes
 * the direction of the text around it, other than the space, the tab and the
 * line feed; also control characters and halves of surrogate pairs standing
 * alone. A text holding one can look like another text. Matches whole code
 * points (the "u" flag).
 */
const hiddenSource = String.raw`(?![ \t\n])(?:${blankDrawnClass}|[\p{Cc}\p{Cs}])`;
const hiddenCharacter = new RegExp(hiddenSource, "u");

/** Every run of one hidden character repeated (the character is the first group). */
function hiddenRuns(): RegExp {
  return new RegExp(`(${hiddenSource})\\1*`, "gu");
}

/** Per variation selector, the characters Unicode lists it after (see variationSequences.py). */
const listedBases: ReadonlyMap<number, ReadonlySet<number>> = new Map(
  variationBases.map(([selector, runs]) => {
    const bases = new Set<number>();
    let at = 0;
    for (const run of runs.split(" ")) {
      const [gap, more] = run.split("+");
      at += parseInt(gap!, 36);
      const last = at + (more === undefined ? 0 : parseInt(more, 36));
      for (; at <= last; at += 1) bases.add(at);
      at = last;
    }
    return [selector, bases];
  }),
);

const variationSelector = /\p{Variation_Selector}/u;
const unifiedIdeograph = /\p{Unified_Ideograph}/u;

/**
 * Whether variation selector `selector` can change how `base` (the code point
 * before it; undefined at the start of a text) looks: Unicode's variation
 * sequences list the pair (emoji presentation included), or it is one of the
 * ideographic selectors U+E0100 to U+E01EF after a CJK ideograph. Any other
 * selector chooses nothing, and a row of them can carry hidden data.
 */
export function choosesLook(base: number | undefined, selector: number): boolean {
  if (base === undefined) return false;
  if (listedBases.get(selector)?.has(base)) return true;
  return selector >= 0xe0100 && selector <= 0xe01ef && unifiedIdeograph.test(String.fromCodePoint(base));
}

/** The code point that ends just before `index` of `text`; undefined at its start. */
function codePointBefore(text: string, index: number): number | undefined {
  if (index <= 0) return undefined;
  const low = text.charCodeAt(index - 1);
  if (isLowSurrogate(low) && index >= 2 && isHighSurrogate(text.charCodeAt(index - 2))) {
    return text.codePointAt(index - 2);
  }
  return low;
}

/** Whether the variation selector `selector` at `index` of `text` chooses how the character before it looks. */
function choosesLookAt(text: string, index: number, selector: string): boolean {
  return choosesLook(codePointBefore(text, index), selector.codePointAt(0)!);
}

/** One run of a hidden character repeated, as a screen marks it. */
export interface HiddenRun {
  index: number;
  /** The run's text. */
  run: string;
  /** The repeated character. */
  char: string;
  /** A combining mark stacked past `maxStackedMarks` on one character, not a hidden one. */
  stacked: boolean;
}

/** Every run of one hidden character repeated in `text` (see `hiddenRuns`). */
export function* hiddenRunsOf(text: string): Generator<HiddenRun> {
  for (const found of text.matchAll(hiddenRuns())) yield { index: found.index, run: found[0], char: found[1]!, stacked: false };
}

/** Combining marks stacked on one character that are kept; those past them draw over each other and are dropped. */
export const maxStackedMarks = 4;
const combiningMark = String.raw`[\p{Mn}\p{Me}]`;

/**
 * Every run of one hidden character, or of one combining mark stacked past
 * `maxStackedMarks` on a character, repeated (the character is the first
 * group; the second is set for a hidden one). Hidden characters between the
 * marks of a stack do not end it: the model reads the text without them.
 */
function serverMarkedRuns(): RegExp {
  const stackBefore = `(?<=(?:${combiningMark}(?:${hiddenSource})*){${maxStackedMarks}})`;
  return new RegExp(`((${hiddenSource})|${stackBefore}${combiningMark})\\1*`, "gu");
}

/**
 * The runs a screen marks in a server's text: its hidden characters, but a
 * variation selector that chooses how the character before it looks (only a
 * repetition of it is marked), and the combining marks the model does not
 * read past the first `maxStackedMarks` of a stack, which would draw as one
 * smear.
 */
export function* serverHiddenRunsOf(text: string): Generator<HiddenRun> {
  for (const match of text.matchAll(serverMarkedRuns())) {
    const found = { index: match.index, run: match[0], char: match[1]!, stacked: match[2] === undefined };
    if (!found.stacked && variationSelector.test(found.char) && choosesLookAt(text, found.index, found.char)) {
      if (found.run.length === found.char.length) continue;
      yield { ...found, index: found.index + found.char.length, run: found.run.slice(found.char.length) };
      continue;
    }
    yield found;
  }
}

/** A code point as it stands in a regular expression's class with the "u" flag. */
const classPoint = (point: number): string => `\\u{${point.toString(16)}}`;

/**
 * What is dropped from every text an MCP server sends (tool descriptions,
 * results, errors) before the model reads it: the controls but tab and line
 * feed, and every character that draws nothing (drawsNothing.ts, made from
 * Unicode's data: default-ignorable and format characters, U+FFFC), so no
 * text can pass to the model that the user never sees. White space and
 * variation selectors stay here (see `choosesLook`).
 */
const serverHiddenCharacters = new RegExp(
  `[\\u0000-\\u0008\\u000b-\\u001f\\u007f-\\u009f${drawsNothingRanges.map(([low, high]) => `${classPoint(low)}-${classPoint(high)}`).join("")}]`,
  "gu",
);

const stackedMarks = new RegExp(`(${combiningMark}{${maxStackedMarks}})${combiningMark}+`, "gu");

const variationSelectors = /\p{Variation_Selector}/gu;

/**
 * `text` without the characters dropped from a server's texts, the combining
 * marks stacked past `maxStackedMarks`, nor the variation selectors that
 * choose nothing (see `choosesLook`): what the model may read of a server's
 * text, which the screens show with marks.
 */
export function withoutServerHidden(text: string): string {
  const dropped = text.replace(serverHiddenCharacters, "").replace(stackedMarks, "$1");
  return dropped.replace(variationSelectors, (selector, index: number, whole: string) =>
    choosesLookAt(whole, index, selector) ? selector : "",
  );
}

export function hasHiddenCharacters(text: string): boolean {
  return hiddenCharacter.test(text);
}

const blankDrawnLine = new RegExp(`^${blankDrawnClass}*$`, "u");

/** True when every character of the line draws as blank space or as nothing. */
export function drawsBlank(line: string): boolean {
  return blankDrawnLine.test(line);
}

/** The visible mark of a character (the first code point of `char`): "⟨U+202E⟩", "⟨U+E0020⟩". */
export function characterMark(char: string): string {
  return `\u27e8U+${char.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}\u27e9`;
}

/** The mark of `char` written `times` times in a row. */
export function runMark(char: string, times: number): string {
  return times > 1 ? `${characterMark(char)}\u00d7${times}` : characterMark(char);
}

/** The mark of a run of one hidden character. */
export function markOfRun(run: string, char: string): string {
  return runMark(char, run.length / char.length);
}

function markRuns(text: string, runs: Iterable<HiddenRun>): string {
  let out = "";
  let at = 0;
  for (const found of runs) {
    out += text.slice(at, found.index) + markOfRun(found.run, found.char);
    at = found.index + found.run.length;
  }
  return out + text.slice(at);
}

/** The text with every hidden character as its mark; line feeds stay. */
export function markCharacters(text: string): string {
  return markRuns(text, hiddenRunsOf(text));
}

/** A text of one line as shown: every hidden character (line feeds too) as its mark. */
export function revealedString(text: string): string {
  return markCharacters(text).replace(/\n+/g, (run) => runMark("\n", run.length));
}

/** One line of a server's text as shown (see `serverHiddenRunsOf`): its hidden characters as marks. */
export function markedServerLine(text: string): string {
  return markRuns(text, serverHiddenRunsOf(text));
}
