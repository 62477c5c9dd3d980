// How much of a reply is drawn as Markdown, decided before it is parsed: a
// reply is text from outside, and the parser's work, its depth of recursion
// and the page it makes all grow with nesting, size and what the text turns
// into (a table row of one letter is padded to every column of its header). The
// reply is drawn as Markdown up to the first line where one of these caps is
// passed, and the rest as plain text:
//
// - its first `MAX_MARKDOWN_CHARS` characters, and its first
//   `MAX_MARKDOWN_COST` of cost (below);
// - `MAX_NESTING` levels of quotes, list items, footnotes, emphasis and links
//   together, as a quick scan of the lines estimates them (from above);
// - `MAX_PARAGRAPH_DELIMITERS` emphasis runs and brackets in one paragraph;
// - `MAX_RUN_COST` of cost between two places where a new top-level block
//   begins (code in fences aside): such a run is parsed and drawn at once.
//
// Cost counts what the text becomes, in about the parser's and the page's
// work for one character of running text: each character, each line that
// is not code (a block, or a line the parser tries every block on), each
// block a line opens inside another, each cell of a table, padded to its
// header's width, and each inline element (a code span, a link or an image,
// an emphasis run, an autolink or tag), which the page draws as one element
// as it does a cell. A code block's characters count once; its highlighting is
// bounded on its own (see codeHighlight).
//
// A long reply is parsed in parts that begin at such places, so that no parse
// grows beyond a part (see `replyParts`), and drawn a part at a time.

export const MAX_MARKDOWN_CHARS = 200_000;
export const MAX_MARKDOWN_COST = 400_000;
export const MAX_NESTING = 32;
export const MAX_PARAGRAPH_DELIMITERS = 1_000;
export const MAX_RUN_COST = 24_000;
/** The cost of a line that is not code, and of each block a line opens inside another, beside its characters. */
export const LINE_COST = 64;
/** The cost of one table cell. */
export const CELL_COST = 24;
/** The cost of one inline element: a code span, a bracket (a link or an image), an emphasis run, an autolink or tag. */
export const INLINE_COST = 24;
/** The cost from which a reply is parsed in parts, and about the cost of a part. */
export const PART_COST = 6_000;
/** About how much of a finished reply's Markdown its first frame draws; the rest follows a part a task. */
export const FIRST_DRAW_COST = 12_000;

export interface ReplyPlan {
  /** Where the Markdown ends; the text from here on is plain. */
  end: number;
  /** Offsets before `end` where a new top-level block begins, in order: where the Markdown may be cut into parts. */
  boundaries: number[];
  /** The cost of the Markdown before each of `boundaries`. */
  costs: number[];
  /** The cost of the Markdown before `end`. */
  cost: number;
}

/** One part of a reply's Markdown and its cost. */
export interface ReplyPart {
  text: string;
  cost: number;
}

const QUOTE = -1;
const listMarker = /^(?:[-+*]|\d{1,9}[.)])(?=[ \t]|$)/;
const footnoteStart = /^\[\^[^\]\s]{1,999}\]:/;
const fenceOpen = /^(`{3,}|~{3,})/;
const atxHeading = /^#{1,6}(?:[ \t]|$)/;
const setextUnderline = /^(?:=+|-+)[ \t]*$/;
const blankLine = /^[ \t]*$/;
const inlineMarkup = /<\/?[A-Za-z][^<>\n]{0,1000}>|<[A-Za-z][A-Za-z0-9+.-]{1,31}:[^<>\s]{0,2000}>/y;
const whitespace = /\s/u;
const punctuation = /[\p{P}\p{S}]/u;

/** The first offset past `from` (a line start) where at most `columns` columns of spaces and tabs end. */
function leading(line: string, from: number, column: number): { at: number; column: number } {
  let at = from;
  let col = column;
  while (at < line.length) {
    const char = line[at];
    if (char === " ") col += 1;
    else if (char === "\t") col += 4 - (col % 4);
    else break;
    at += 1;
  }
  return { at, column: col };
}

function isWhitespace(char: string | undefined): boolean {
  return char === undefined || whitespace.test(char);
}

function isPunctuation(char: string | undefined): boolean {
  return char !== undefined && punctuation.test(char);
}

/**
 * The depth of emphasis and brackets in one paragraph, estimated from above:
 * every run that may open emphasis adds its length, one that may only close
 * takes it back from the same character's count in the same bracket; brackets
 * count a level each. Code spans and inline tags are stepped over.
 */
class InlineDepth {
  /** Per open bracket (and the paragraph itself): the counts of "*", "_" and "~". */
  private frames: number[][] = [[0, 0, 0]];
  delimiters = 0;
  /** The inline elements scanned, across paragraphs. */
  elements = 0;

  reset(): void {
    this.frames = [[0, 0, 0]];
    this.delimiters = 0;
  }

  private depth(): number {
    let sum = this.frames.length - 1;
    for (const frame of this.frames) sum += frame[0]! + frame[1]! + frame[2]!;
    return sum;
  }

  /** Scans `line` from `from`; answers the deepest level seen, stopping early once it passes `stopAbove`. */
  scan(line: string, from: number, stopAbove: number): number {
    let deepest = this.depth();
    const closers = backtickRuns(line, from);
    let at = from;
    while (at < line.length && deepest <= stopAbove) {
      const char = line[at]!;
      if (char === "\\") {
        at += 2;
        continue;
      }
      if (char === "`") {
        let end = at;
        while (line[end] === "`") end += 1;
        const close = closers.next(end - at, end);
        if (close !== null) this.elements += 1;
        at = close === null ? end : close;
        continue;
      }
      if (char === "<") {
        inlineMarkup.lastIndex = at;
        const markup = inlineMarkup.test(line);
        if (markup) this.elements += 1;
        at = markup ? inlineMarkup.lastIndex : at + 1;
        continue;
      }
      if (char === "[") {
        this.frames.push([0, 0, 0]);
        this.delimiters += 1;
        this.elements += 1;
        deepest = Math.max(deepest, this.depth());
      } else if (char === "]") {
        this.delimiters += 1;
        if (this.frames.length > 1) {
          const inner = this.frames.pop()!;
          const outer = this.frames[this.frames.length - 1]!;
          for (let i = 0; i < 3; i += 1) outer[i]! += inner[i]!;
        }
      } else if (char === "*" || char === "_" || char === "~") {
        let end = at;
        while (line[end] === char) end += 1;
        this.run(char, end - at, line[at - 1], line[end]);
        this.delimiters += 1;
        this.elements += 1;
        at = end;
        deepest = Math.max(deepest, this.depth());
        continue;
      }
      at += 1;
    }
    return deepest;
  }

  private run(char: string, length: number, before: string | undefined, after: string | undefined): void {
    const left = !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
    const right = !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
    const opens = char === "_" ? left && (!right || isPunctuation(before)) : left;
    const closes = char === "_" ? right && (!left || isPunctuation(after)) : right;
    const frame = this.frames[this.frames.length - 1]!;
    const i = char === "*" ? 0 : char === "_" ? 1 : 2;
    if (opens && closes) frame[i] = Math.max(frame[i]!, length);
    else if (opens) frame[i]! += length;
    else if (closes) frame[i] = Math.max(0, frame[i]! - length);
  }
}

/** For each run of backticks, where the next run of the same length on the line ends (a code span), in one pass. */
function backtickRuns(line: string, from: number): { next: (length: number, after: number) => number | null } {
  const starts = new Map<number, number[]>();
  let at = line.indexOf("`", from);
  while (at >= 0) {
    let end = at;
    while (line[end] === "`") end += 1;
    const list = starts.get(end - at) ?? [];
    list.push(at);
    starts.set(end - at, list);
    at = line.indexOf("`", end);
  }
  const cursor = new Map<number, number>();
  return {
    next(length, after) {
      const list = starts.get(length);
      if (!list) return null;
      let i = cursor.get(length) ?? 0;
      while (i < list.length && list[i]! < after) i += 1;
      cursor.set(length, i);
      return i < list.length ? list[i]! + length : null;
    },
  };
}

/** Where the text's first `limit` characters end: at a line's start when one is in the last half, never inside a surrogate pair. */
function lengthCut(text: string, limit: number): number {
  if (text.length <= limit) return text.length;
  const lineStart = text.lastIndexOf("\n", limit - 1) + 1;
  if (lineStart > limit / 2) return lineStart;
  const unit = text.charCodeAt(limit - 1);
  return unit >= 0xd800 && unit <= 0xdbff ? limit - 1 : limit;
}

/**
 * The cells of a table's delimiter row (`|---|:-:|`) with whether it holds a
 * pipe; 0 cells when `line` is none.
 */
function delimiterCells(line: string): { cells: number; piped: boolean } {
  let body = line.replace(/[ \t]+$/, "");
  const piped = body.includes("|");
  if (body.startsWith("|")) body = body.slice(1);
  if (body.endsWith("|") && !body.endsWith("\\|")) body = body.slice(0, -1);
  const cells = body.split("|");
  return cells.every((cell) => delimiterCell.test(cell)) ? { cells: cells.length, piped } : { cells: 0, piped };
}
const delimiterCell = /^[ \t]*:?-+:?[ \t]*$/;

/** What kind of text a line left open at its containers' level, for the line after it. */
type Open = "none" | "paragraph" | "table";

/** Decides how much of `text` is drawn as Markdown (see the caps above), and where it may be cut into parts. */
export function planReply(text: string): ReplyPlan {
  const limit = lengthCut(text, MAX_MARKDOWN_CHARS);
  const boundaries: number[] = [];
  const costs: number[] = [];
  /** Open containers: QUOTE, or a list item's (or footnote's) content column. */
  const stack: number[] = [];
  let fence: { marker: string; depth: number } | null = null;
  const inline = new InlineDepth();
  let paragraphDepth = 0;
  let previousBlank = true;
  /** The previous line was a setext heading's underline at the top level: a new block begins after it. */
  let previousSetext = false;
  /** What the previous line left open, at which depth of containers, and a table's columns. */
  let open: { kind: Open; depth: number; columns: number; piped: boolean } = { kind: "none", depth: 0, columns: 0, piped: false };
  let cost = 0;
  let runCost = 0;
  let at = 0;
  const stop = () => ({ end: at, boundaries, costs, cost });
  while (at < limit) {
    const newline = text.indexOf("\n", at);
    const lineEnd = newline < 0 || newline >= limit ? limit : newline;
    const line = text.slice(at, lineEnd);
    const blank = blankLine.test(line);
    const unindented = line.length > 0 && line[0] !== " " && line[0] !== "\t";

    // The containers the line continues.
    let pos = 0;
    let column = 0;
    let matched = 0;
    for (const container of stack) {
      const space = leading(line, pos, column);
      if (container === QUOTE) {
        if (space.column - column > 3 || line[space.at] !== ">") break;
        pos = space.at + 1;
        column = space.column + 1;
        if (line[pos] === " " || line[pos] === "\t") {
          pos += 1;
          column += 1;
        }
      } else if (!blank) {
        if (space.column < container) break;
        pos = space.at;
        column = space.column;
      }
      matched += 1;
    }

    const space = leading(line, pos, column);
    const rest = line.slice(space.at);
    let code = false;
    if (fence !== null && matched >= fence.depth) {
      code = true;
      if (space.column - column <= 3 && rest.startsWith(fence.marker) && blankLine.test(rest.slice(rest.search(/[^`~]|$/)))) fence = null;
    } else {
      fence = null;
      stack.length = matched;
    }

    // The containers the line opens, then a fence or a heading.
    let opened = 0;
    let startText = "";
    if (!code && !blank) {
      let openPos = pos;
      let openColumn = column;
      for (;;) {
        const before = leading(line, openPos, openColumn);
        if (before.column - openColumn > 3) break;
        const tail = line.slice(before.at);
        if (tail.startsWith(">")) {
          stack.push(QUOTE);
          openPos = before.at + 1;
          openColumn = before.column + 1;
          if (line[openPos] === " " || line[openPos] === "\t") {
            openPos += 1;
            openColumn += 1;
          }
        } else {
          const marker = listMarker.exec(tail)?.[0] ?? footnoteStart.exec(tail)?.[0];
          if (marker === undefined) break;
          // An empty item cannot interrupt a paragraph: "-" under a paragraph's line is a setext underline.
          const empty = blankLine.test(line.slice(before.at + marker.length));
          if (empty && opened === 0 && open.kind === "paragraph" && open.depth === stack.length) break;
          const after = leading(line, before.at + marker.length, before.column + marker.length);
          const gap = after.column - (before.column + marker.length);
          const content = marker.startsWith("[") ? before.column + 4 : before.column + marker.length + (gap >= 1 && gap <= 4 ? gap : 1);
          stack.push(content);
          openPos = Math.min(after.at, before.at + marker.length + 1);
          openColumn = before.column + marker.length + 1;
        }
        opened += 1;
        if (stack.length > MAX_NESTING) return stop();
      }
      const start = leading(line, openPos, openColumn);
      startText = line.slice(start.at);
      const fenceMarker = start.column - openColumn <= 3 ? fenceOpen.exec(startText)?.[1] : undefined;
      if (fenceMarker !== undefined && !(fenceMarker[0] === "`" && startText.slice(fenceMarker.length).includes("`"))) {
        fence = { marker: fenceMarker, depth: stack.length };
      }
      pos = openPos;
      column = openColumn;
      if (fence !== null || opened > 0 || atxHeading.test(startText)) {
        inline.reset();
        paragraphDepth = 0;
      }
    }

    // What the line becomes: a table's header (once its delimiter row follows) or row, a setext
    // heading's underline, or text of a paragraph.
    let lineCost = line.length + 1;
    const continues = !code && !blank && opened === 0 && open.depth === stack.length;
    let setext = false;
    let next: typeof open = { kind: "none", depth: stack.length, columns: 0, piped: false };
    if (!code && !blank) {
      lineCost += LINE_COST * (1 + opened);
      const delimiter = continues && open.kind === "paragraph" ? delimiterCells(startText) : { cells: 0, piped: false };
      if (continues && open.kind === "table") {
        lineCost += open.columns * CELL_COST;
        next = open;
      } else if (delimiter.cells > 0 && (delimiter.piped || open.piped)) {
        // The line before is the header: its cells are counted now.
        lineCost += delimiter.cells * CELL_COST;
        next = { kind: "table", depth: stack.length, columns: delimiter.cells, piped: true };
      } else if (continues && open.kind === "paragraph" && setextUnderline.test(startText)) {
        setext = true;
      } else if (fence === null && !atxHeading.test(startText)) {
        next = { kind: "paragraph", depth: stack.length, columns: 0, piped: startText.includes("|") };
      }
    }
    open = next;

    // Its emphasis, brackets and code spans: their depth, and their elements' cost.
    const elementsBefore = inline.elements;
    if (blank) {
      inline.reset();
      paragraphDepth = 0;
    } else if (!code && fence === null) {
      paragraphDepth = Math.max(paragraphDepth, stack.length);
      const deepest = inline.scan(line, pos, MAX_NESTING - paragraphDepth);
      if (paragraphDepth + deepest > MAX_NESTING || inline.delimiters > MAX_PARAGRAPH_DELIMITERS) return stop();
      if (setext || atxHeading.test(line.slice(leading(line, pos, column).at))) inline.reset();
    }
    lineCost += (inline.elements - elementsBefore) * INLINE_COST;
    if (cost + lineCost > MAX_MARKDOWN_COST) return stop();

    // Where a new top-level block begins, a part may begin.
    const topLevel = unindented && !code && matched === 0;
    if (topLevel && at > 0 && (previousBlank || previousSetext || opened > 0 || fence !== null || atxHeading.test(line))) {
      boundaries.push(at);
      costs.push(cost);
      runCost = 0;
    }
    if (!code && runCost + lineCost > MAX_RUN_COST) return stop();
    cost += lineCost;
    if (!code) runCost += lineCost;

    previousBlank = blank;
    previousSetext = setext && matched === 0 && unindented;
    at = lineEnd + 1;
  }
  at = limit;
  return stop();
}

/** The cost of the Markdown before `offset` (a boundary, or the end), as far as the plan knows it. */
function costBefore(plan: Pick<ReplyPlan, "boundaries" | "costs" | "cost" | "end">, offset: number): number {
  if (offset >= plan.end) return plan.cost;
  let low = 0;
  let high = plan.boundaries.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (plan.boundaries[middle]! <= offset) low = middle + 1;
    else high = middle;
  }
  return low === 0 ? 0 : plan.costs[low - 1]!;
}

/**
 * The Markdown cut into parts that are parsed apart, each beginning where a
 * new top-level block begins: none below `PART_COST`, and each about that
 * costly. `offset` is where `markdown` begins in the reply the plan was made of.
 */
export function replyParts(markdown: string, plan: Pick<ReplyPlan, "boundaries" | "costs" | "cost" | "end">, offset = 0): ReplyPart[] {
  const costOf = (from: number, to: number) => costBefore(plan, offset + to) - costBefore(plan, offset + from);
  const whole = costOf(0, markdown.length);
  if (whole <= PART_COST) return [{ text: markdown, cost: whole }];
  const parts: ReplyPart[] = [];
  let start = 0;
  for (const boundary of plan.boundaries) {
    const cut = boundary - offset;
    if (cut <= start) continue;
    if (cut >= markdown.length) break;
    const partCost = costOf(start, cut);
    if (partCost >= PART_COST) {
      parts.push({ text: markdown.slice(start, cut), cost: partCost });
      start = cut;
    }
  }
  parts.push({ text: markdown.slice(start), cost: costOf(start, markdown.length) });
  return parts;
}
