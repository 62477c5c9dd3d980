// The page's script in the app's real window (WebKitGTK) for the Xvfb check
// of the hidden-character class: draws every assigned code point the page
// does not mark as hidden (of the supplementary private use planes, a sample)
// in the page's fonts, with the web view's own fallback, and tells the check
// which of them left no ink, and whether U+FFFC, which the class holds, draws
// none here either.

import { invoke } from "../../src/engine/ipc";
import { hasHiddenCharacters } from "../../src/engine/text";

const cell = 64;
const side = 32;
const fonts = ["16px VexloMono", "16px VexloSans"];

/** The characters to draw: assigned, not hidden, not the space, the tab or the line feed. */
function unmarked(): number[] {
  const assigned = /\p{Assigned}/u;
  const points: number[] = [];
  for (let cp = 0; cp <= 0x10ffff; cp += 1) {
    if (cp >= 0xf0000 && (cp & 0xff) > 8) continue;
    const char = String.fromCodePoint(cp);
    if (assigned.test(char) && !hasHiddenCharacters(char) && !" \t\n".includes(char)) points.push(cp);
  }
  return points;
}

/** The code points of `points` that leave no ink in `font`, drawn a grid of cells at a time. */
function inkless(context: CanvasRenderingContext2D, font: string, points: readonly number[]): number[] {
  const width = context.canvas.width;
  const found: number[] = [];
  for (let start = 0; start < points.length; start += side * side) {
    const batch = points.slice(start, start + side * side);
    context.clearRect(0, 0, width, width);
    context.font = font;
    batch.forEach((cp, i) => context.fillText(String.fromCodePoint(cp), (i % side) * cell + 24, Math.floor(i / side) * cell + 36));
    const data = context.getImageData(0, 0, width, width).data;
    batch.forEach((cp, i) => {
      const left = (i % side) * cell;
      const top = Math.floor(i / side) * cell;
      for (let y = top; y < top + cell; y += 1) {
        for (let x = left; x < left + cell; x += 1) if (data[(y * width + x) * 4 + 3]! > 0) return;
      }
      found.push(cp);
    });
  }
  return found;
}

const hex = (cp: number) => `U+${cp.toString(16).toUpperCase().padStart(4, "0")}`;

async function main(): Promise<void> {
  await Promise.all(fonts.map((font) => document.fonts.load(font)));
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = cell * side;
  const context = canvas.getContext("2d", { willReadFrequently: true })!;
  context.fillStyle = "#000";
  const points = unmarked();
  const blank = new Set(fonts.flatMap((font) => inkless(context, font, points)));
  await invoke("e2e_ready", {
    drawn: points.length,
    blank: [...blank].sort((a, b) => a - b).slice(0, 200).map(hex),
    objectReplacement: fonts.map((font) => inkless(context, font, [0xfffc]).length === 1),
    letter: fonts.map((font) => inkless(context, font, [0x41]).length === 1),
  });
}

main().catch((error: unknown) => void invoke("e2e_failed", { error: String(error) }).catch(() => undefined));
