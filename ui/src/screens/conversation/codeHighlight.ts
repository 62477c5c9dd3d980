// The highlighting of a reply's code blocks, kept from holding the page:
// some of the highlighter's grammars take time that grows with the square of
// what they are given, so a block is highlighted in chunks of whole lines of
// at most `MAX_HIGHLIGHT_CHARS` (a longer line stays plain), each on its own;
// the first chunk as the block is drawn, the others in slices of a few
// milliseconds of the page's main thread, a task each (the page allows no
// workers). A block gets at most `HIGHLIGHT_BLOCK_CHARS` characters and
// `HIGHLIGHT_BLOCK_MS` of main-thread time; the rest of it stays plain.

import { highlightLine, languageForName, MAX_HIGHLIGHT_CHARS } from "../blocks/highlight";

/** The most of one block that is highlighted. */
export const HIGHLIGHT_BLOCK_CHARS = 100_000;
/** The most main-thread time one block's highlighting takes, give or take one chunk. */
export const HIGHLIGHT_BLOCK_MS = 500;
/** Main-thread time one slice of a block's highlighting takes, give or take one chunk. */
export const HIGHLIGHT_SLICE_MS = 8;

/** The code in chunks of whole lines of at most `MAX_HIGHLIGHT_CHARS` each; a longer line is a chunk of its own. */
export function codeChunks(code: string): string[] {
  const chunks: string[] = [];
  let start = 0;
  while (start < code.length) {
    let end = start;
    for (;;) {
      const newline = code.indexOf("\n", end);
      const lineEnd = newline < 0 ? code.length : newline + 1;
      if (end > start && lineEnd - start > MAX_HIGHLIGHT_CHARS) break;
      end = lineEnd;
      if (end >= code.length || end - start >= MAX_HIGHLIGHT_CHARS) break;
    }
    chunks.push(code.slice(start, end));
    start = end;
  }
  return chunks;
}

/**
 * The language a code element's classes name for highlighting ("language-"
 * and the name): null without one, for a name the highlighter does not know,
 * and with "no-highlight" or "nohighlight".
 */
export function highlightLanguage(className: string | undefined): string | null {
  const names = (className ?? "").split(/\s+/);
  if (names.includes("no-highlight") || names.includes("nohighlight")) return null;
  const named = names.find((name) => name.startsWith("language-"));
  return named === undefined ? null : languageForName(named.slice("language-".length));
}

/** How far a block's highlighting has come. */
export interface Highlighting {
  /** Per chunk: its HTML once highlighted; null while plain (not yet, or never). */
  html: (string | null)[];
  /** The next chunk to highlight. */
  next: number;
  chars: number;
  ms: number;
  /** "done": every chunk is highlighted (or too long to be); "cut": a budget ran out and the rest stays plain. */
  state: "pending" | "done" | "cut";
}

export function startHighlighting(chunks: readonly string[]): Highlighting {
  return { html: chunks.map(() => null), next: 0, chars: 0, ms: 0, state: chunks.length === 0 ? "done" : "pending" };
}

/**
 * Highlights the chunks after `from.next` until `until` (at least one),
 * within the block's budgets, taking a chunk's HTML from `kept` where it is
 * there (and keeping what it makes there); answers how far it has come.
 */
export function highlightMore(
  chunks: readonly string[],
  language: string,
  from: Highlighting,
  until: number,
  kept: Map<string, string>,
  now: () => number = () => performance.now(),
): Highlighting {
  const html = [...from.html];
  let { next, chars, ms } = from;
  let state: Highlighting["state"] = from.state;
  while (state === "pending") {
    if (next >= chunks.length) {
      state = "done";
      break;
    }
    const chunk = chunks[next]!;
    if (chars + chunk.length > HIGHLIGHT_BLOCK_CHARS || ms >= HIGHLIGHT_BLOCK_MS) {
      state = "cut";
      break;
    }
    if (chunk.length <= MAX_HIGHLIGHT_CHARS) {
      let value = kept.get(chunk);
      if (value === undefined) {
        const started = now();
        value = highlightLine(chunk, language);
        ms += now() - started;
        kept.set(chunk, value);
      }
      html[next] = value;
      chars += chunk.length;
    }
    next += 1;
    if (now() >= until) break;
  }
  if (state === "pending" && next >= chunks.length) state = "done";
  return { html, next, chars, ms, state };
}
