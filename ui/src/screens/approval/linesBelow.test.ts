import { describe, expect, it } from "vitest";

import { linesBelow, type TextBoxGeometry } from "./linesBelow";

/** A box 190 px high with 8 px padding above and below, holding `lines` lines of `lineHeight` px, scrolled by `scrollTop`. */
function box(lines: number, scrollTop = 0, { clientHeight = 190, lineHeight = 20 } = {}): TextBoxGeometry {
  const scrollHeight = 16 + lines * lineHeight;
  // A box no taller than its text shrinks to it.
  return { clientHeight: Math.min(clientHeight, scrollHeight), scrollHeight, scrollTop, paddingTop: 8, paddingBottom: 8, lineHeight };
}

describe("the drawn lines below a box's view", () => {
  it.each([
    // Lines 1-9 show whole; the 10th shows only its top 2 px: hidden.
    ["the top, the 10th line showing 2 px of 20", box(30), 21],
    ["the top, the 10th line cut by 1 px of 20", box(30, 0, { clientHeight: 207 }), 20],
    ["the top, the 10th line cut by 3 px of 20", box(30, 0, { clientHeight: 205 }), 21],
    ["the top, ten lines fitting exactly", box(30, 0, { clientHeight: 208 }), 20],
    ["scrolled by five lines", box(30, 100), 16],
    ["scrolled by five lines and 3 px", box(30, 103), 16],
    ["scrolled by five lines and 19 px", box(30, 119), 15],
    ["scrolled to the end", box(30, 616 - 190), 0],
    ["8 px short of the end: the last line whole above the padding", box(30, 616 - 198), 0],
    ["9 px short of the end: the last line cut by 1 px", box(30, 616 - 199), 0],
    ["11 px short of the end: the last line cut by 3 px", box(30, 616 - 201), 1],
    ["a text shorter than its box", box(5), 0],
    ["a text just filling its box", box(9, 0, { clientHeight: 196 }), 0],
    // A command card's box in Chromium: 12.5 px text, line height 1.625, 132 drawn lines.
    ["the card's box at the top", { ...box(132, 0, { lineHeight: 20.3125 }), scrollHeight: 2697 }, 123],
    ["the card's box scrolled half way", { ...box(132, 1253, { lineHeight: 20.3125 }), scrollHeight: 2697 }, 62],
    ["a line height the browser calls normal", { ...box(30), lineHeight: Number.NaN }, 0],
  ])("%s", (_name, geometry, below) => {
    expect(linesBelow(geometry)).toBe(below);
  });
});
