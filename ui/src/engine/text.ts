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
 * Characters that change the direction of the text around them (U+202A–U+202E,
 * U+2066–U+2069, U+200E, U+200F, U+061C) or that take no room at all
 * (U+200B–U+200D, U+2060–U+2064, U+FEFF, U+00AD): a text holding them can look
 * like another text.
 */
export const hiddenCharacter = /[\u00ad\u061c\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/;

export function hasHiddenCharacters(text: string): boolean {
  return hiddenCharacter.test(text);
}

/** The visible mark of a character: "⟨U+202E⟩". */
export function characterMark(char: string): string {
  return `\u27e8U+${char.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}\u27e9`;
}
