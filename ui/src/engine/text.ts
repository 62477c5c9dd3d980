// Text helpers of the engine. Lengths are UTF-16 code units, the page's string length.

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
export function hiddenRuns(): RegExp {
  return new RegExp(`(${hiddenSource})\\1*`, "gu");
}

/**
 * A variation selector that chooses how the character before it looks (an
 * emoji's colour form): one right after a character that draws. Any other
 * (after another selector, white space or a hidden character, or first in
 * the text) chooses nothing, and a run of them can carry hidden data.
 */
const choosingSelector = String.raw`(?<=[^${blankDrawnMembers}\p{Cc}\p{Cs}])\p{Variation_Selector}`;

/**
 * The same for a server's text as a screen shows it: a variation selector
 * that chooses how the character before it looks is left alone.
 */
export function hiddenRunsButVariationSelectors(): RegExp {
  return new RegExp(`((?!${choosingSelector})${hiddenSource})\\1*`, "gu");
}

/**
 * What the native side drops from every text an MCP server sends (tool
 * descriptions, results, errors): the controls but tab and line feed, and
 * the characters that draw nothing and can hide text (bidi marks and
 * controls, zero-width and invisible operators, interlinear annotation, tag
 * characters, Hangul fillers, the byte-order mark). White space and
 * variation selectors stay.
 */
const serverHiddenCharacters =
  /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u061c\u115f\u1160\u180e\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u206f\u3164\ufeff\uffa0\ufff9-\ufffb\u{e0000}-\u{e007f}]/gu;

/** `text` without the characters the native side drops from a server's texts. */
export function withoutServerHidden(text: string): string {
  return text.replace(serverHiddenCharacters, "");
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
