// Written by drawsNothing.py from DerivedCoreProperties-15.0.0.txt, PropList-15.0.0.txt and
// UnicodeData.txt; do not edit.

/**
 * The characters that draw nothing, as ranges of code points: the
 * default-ignorable ones and the format characters (Cf), and U+FFFC; not the
 * variation selectors nor the prepended concatenation marks.
 */
export const drawsNothingRanges: ReadonlyArray<readonly [number, number]> = [
  [0x00ad, 0x00ad],
  [0x034f, 0x034f],
  [0x061c, 0x061c],
  [0x115f, 0x1160],
  [0x17b4, 0x17b5],
  [0x180e, 0x180e],
  [0x200b, 0x200f],
  [0x202a, 0x202e],
  [0x2060, 0x206f],
  [0x3164, 0x3164],
  [0xfeff, 0xfeff],
  [0xffa0, 0xffa0],
  [0xfff0, 0xfffc],
  [0x13430, 0x1343f],
  [0x1bca0, 0x1bca3],
  [0x1d173, 0x1d17a],
  [0xe0000, 0xe00ff],
  [0xe01f0, 0xe0fff],
];
