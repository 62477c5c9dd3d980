import { describe, expect, it } from "vitest";

import { MAX_HIGHLIGHT_CHARS } from "../blocks/highlight";
import { codeChunks, HIGHLIGHT_BLOCK_CHARS, HIGHLIGHT_BLOCK_MS, highlightLanguage, highlightMore, startHighlighting } from "./codeHighlight";

const line = (i: number) => `const value${i} = input.length * ${i};\n`;
const lines = (count: number) => Array.from({ length: count }, (_, i) => line(i)).join("");

/** A clock that moves on `step` milliseconds each time it is read. */
function ticking(step: number): () => number {
  let now = 0;
  return () => (now += step);
}

describe("a code block's chunks", () => {
  const long = `${" a".repeat(30_000)}\n`;
  it.each<[string, string, number[]]>([
    ["nothing", "", []],
    ["a short block", lines(3), [lines(3).length]],
    ["a line over the chunk size, alone", long, [long.length]],
    ["a long line between short ones", `${lines(2)}${long}${lines(2)}`, [lines(2).length, long.length, lines(2).length]],
  ])("%s", (_name, code, sizes) => {
    expect(codeChunks(code).map((chunk) => chunk.length)).toEqual(sizes);
  });

  it("cuts a long block into chunks of whole lines within the chunk size", () => {
    const code = lines(2_000);
    const chunks = codeChunks(code);
    expect(chunks.join("")).toBe(code);
    expect(chunks.length).toBeGreaterThan(code.length / MAX_HIGHLIGHT_CHARS);
    for (const chunk of chunks) {
      expect(chunk.length).toBeLessThanOrEqual(MAX_HIGHLIGHT_CHARS);
      expect(chunk.endsWith("\n")).toBe(true);
    }
  });
});

describe("the language a code block is highlighted in", () => {
  it.each<[string | undefined, string | null]>([
    ["language-ts", "ts"],
    ["language-cpp", "cpp"],
    ["language-JS", "JS"],
    ["language-nosuchlang", null],
    ["language-no-highlight", null],
    ["nohighlight language-ts", null],
    ["language-ts no-highlight", null],
    ["hljs", null],
    [undefined, null],
    ["language-__proto__", null],
  ])("%j → %j", (className, language) => {
    expect(highlightLanguage(className)).toBe(language);
  });
});

describe("highlighting a block within its budgets", () => {
  it("highlights chunk by chunk until a slice's time is up, and at least one chunk a slice", () => {
    const chunks = codeChunks(lines(400));
    const now = ticking(1);
    const first = highlightMore(chunks, "typescript", startHighlighting(chunks), 0, new Map(), now);
    expect(first.next).toBe(1);
    expect(first.html[0]).toContain('<span class="hljs-keyword">const</span>');
    expect(first.html.slice(1).every((html) => html === null)).toBe(true);
    expect(first.state).toBe("pending");
    let progress = first;
    let slices = 1;
    while (progress.state === "pending") {
      progress = highlightMore(chunks, "typescript", progress, now() + 6, new Map(), now);
      slices += 1;
    }
    expect(progress.state).toBe("done");
    expect(progress.html.every((html) => html !== null)).toBe(true);
    expect(slices).toBeGreaterThan(2);
    expect(progress.html.join("").replace(/<[^>]+>/g, "")).toBe(lines(400));
  });

  it("leaves the rest plain once the block's characters are spent", () => {
    const chunks = codeChunks(lines(Math.ceil((HIGHLIGHT_BLOCK_CHARS * 1.5) / line(9).length)));
    const done = highlightMore(chunks, "typescript", startHighlighting(chunks), Number.POSITIVE_INFINITY, new Map(), ticking(0));
    expect(done.state).toBe("cut");
    expect(done.chars).toBeLessThanOrEqual(HIGHLIGHT_BLOCK_CHARS);
    expect(done.chars).toBeGreaterThan(HIGHLIGHT_BLOCK_CHARS - MAX_HIGHLIGHT_CHARS);
    expect(done.html.at(-1)).toBeNull();
  });

  it("leaves the rest plain once the block's time is spent", () => {
    const chunks = codeChunks(lines(2_000));
    const step = 50;
    const done = highlightMore(chunks, "cpp", startHighlighting(chunks), Number.POSITIVE_INFINITY, new Map(), ticking(step));
    expect(done.state).toBe("cut");
    // Each chunk reads the clock before and after it: `step` a chunk.
    expect(done.next).toBe(HIGHLIGHT_BLOCK_MS / step);
    expect(done.html.slice(done.next).every((html) => html === null)).toBe(true);
  });

  it("leaves a line longer than a chunk plain, and takes kept chunks without highlighting them again", () => {
    const chunks = codeChunks(`${lines(1)}${"x".repeat(MAX_HIGHLIGHT_CHARS + 1)}\n${lines(1)}`);
    const kept = new Map<string, string>();
    const first = highlightMore(chunks, "typescript", startHighlighting(chunks), Number.POSITIVE_INFINITY, kept, ticking(1));
    expect(first.state).toBe("done");
    expect(first.html.map((html) => html !== null)).toEqual([true, false, true]);
    const again = highlightMore(chunks, "typescript", startHighlighting(chunks), Number.POSITIVE_INFINITY, kept, ticking(1));
    expect(again.html).toEqual(first.html);
    expect(again.ms).toBe(0);
  });
});
