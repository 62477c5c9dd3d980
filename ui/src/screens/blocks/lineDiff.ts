// The line diff shown for a file change: rows of a unified diff with hunk
// headers and line numbers, and the counts of added and removed lines.
//
// The comparison is bounded so that any pair of texts stays cheap: lines the
// two texts share at their start and end are set aside, and so are lines of
// the differing middle that occur in only one of the texts (they can never
// match). The rest is compared exactly (Myers' algorithm, in linear space)
// within a fixed work budget. Past the budget the middle shows as removed,
// then added, and the diff says it is approximate. Each pair of texts is
// compared once; the rows of every context and the counts come from that.

export type DiffRowKind = "hunk" | "add" | "del" | "ctx";

export interface DiffRow {
  kind: DiffRowKind;
  oldNo?: number;
  newNo?: number;
  text: string;
}

export interface LineDiff {
  rows: DiffRow[];
  added: number;
  removed: number;
  truncated: boolean;
  /** The comparison passed its work budget: the rows and counts are not the fewest changes. */
  approximate: boolean;
}

/** Rows a diff shows at most. */
export const MAX_DIFF_ROWS = 2_000;
/** Unchanged lines shown around a change. */
export const DEFAULT_DIFF_CONTEXT = 3;
/**
 * Steps (diagonals tried and lines matched) the exact comparison of a
 * differing middle may take; a few tens of milliseconds at most.
 */
export const DIFF_WORK_BUDGET = 4_000_000;

type SegmentKind = "same" | "del" | "add";

/** A run of lines; each keeps its line feed, as the last line may lack one. */
interface Segment {
  kind: SegmentKind;
  lines: string[];
}

interface Comparison {
  /** Null for a new text shown whole. */
  segments: Segment[] | null;
  added: number;
  removed: number;
  approximate: boolean;
  byContext: Map<number, LineDiff>;
}

/** Lines with their line feeds; an empty text has none. */
function splitLines(text: string): string[] {
  const lines: string[] = [];
  let start = 0;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", start)) {
    lines.push(text.slice(start, at + 1));
    start = at + 1;
  }
  if (start < text.length) lines.push(text.slice(start));
  return lines;
}

/**
 * The pairs of equal lines of a longest common subsequence of `a` and `b`
 * (lines as numbers), found by Myers' linear-space refinement: the middle
 * snake of each range splits it into two ranges with half the edits each.
 */
class LineMatcher {
  /** Matched positions, old and new in turn, in order. */
  readonly pairs: number[] = [];
  private work = 0;
  private readonly forward: Int32Array;
  private readonly backward: Int32Array;

  constructor(
    private readonly a: Int32Array,
    private readonly b: Int32Array,
    private readonly budget: number,
  ) {
    this.forward = new Int32Array(a.length + b.length + 4);
    this.backward = new Int32Array(a.length + b.length + 4);
  }

  /** Matches a[aLo, aHi) with b[bLo, bHi); false once the work budget is spent. */
  match(aLo: number, aHi: number, bLo: number, bHi: number): boolean {
    const { a, b, pairs } = this;
    while (aLo < aHi && bLo < bHi && a[aLo] === b[bLo]) pairs.push(aLo++, bLo++);
    let suffix = 0;
    while (aLo < aHi - suffix && bLo < bHi - suffix && a[aHi - 1 - suffix] === b[bHi - 1 - suffix]) suffix += 1;
    this.work += suffix;
    if (aLo < aHi - suffix && bLo < bHi - suffix) {
      const split = this.middleSnake(aLo, aHi - suffix, bLo, bHi - suffix);
      if (split === null) return false;
      if (split !== "none") {
        if (!this.match(aLo, split[0], bLo, split[1])) return false;
        if (!this.match(split[0], aHi - suffix, split[1], bHi - suffix)) return false;
      }
    }
    for (let back = suffix; back > 0; back -= 1) pairs.push(aHi - back, bHi - back);
    return true;
  }

  /**
   * A point on a shortest edit path through the range where its middle snake
   * ends; "none" when the ranges share no line; null past the budget.
   */
  private middleSnake(aLo: number, aHi: number, bLo: number, bHi: number): [number, number] | "none" | null {
    const { a, b, forward: v1, backward: v2 } = this;
    const n = aHi - aLo;
    const m = bHi - bLo;
    const maxD = Math.ceil((n + m) / 2);
    const offset = maxD;
    const length = 2 * maxD + 2;
    v1.fill(-1, 0, length);
    v2.fill(-1, 0, length);
    v1[offset + 1] = 0;
    v2[offset + 1] = 0;
    const delta = n - m;
    const odd = (delta & 1) !== 0;
    let k1start = 0;
    let k1end = 0;
    let k2start = 0;
    let k2end = 0;
    for (let d = 0; d < maxD; d += 1) {
      for (let k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const k1o = offset + k1;
        let x1 = k1 === -d || (k1 !== d && v1[k1o - 1]! < v1[k1o + 1]!) ? v1[k1o + 1]! : v1[k1o - 1]! + 1;
        let y1 = x1 - k1;
        const from = x1;
        while (x1 < n && y1 < m && a[aLo + x1] === b[bLo + y1]) {
          x1 += 1;
          y1 += 1;
        }
        this.work += 1 + x1 - from;
        if (this.work > this.budget) return null;
        v1[k1o] = x1;
        if (x1 > n) k1end += 2;
        else if (y1 > m) k1start += 2;
        else if (odd) {
          const k2o = offset + delta - k1;
          if (k2o >= 0 && k2o < length && v2[k2o] !== -1 && x1 >= n - v2[k2o]!) return [aLo + x1, bLo + y1];
        }
      }
      for (let k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const k2o = offset + k2;
        let x2 = k2 === -d || (k2 !== d && v2[k2o - 1]! < v2[k2o + 1]!) ? v2[k2o + 1]! : v2[k2o - 1]! + 1;
        let y2 = x2 - k2;
        const from = x2;
        while (x2 < n && y2 < m && a[aHi - 1 - x2] === b[bHi - 1 - y2]) {
          x2 += 1;
          y2 += 1;
        }
        this.work += 1 + x2 - from;
        if (this.work > this.budget) return null;
        v2[k2o] = x2;
        if (x2 > n) k2end += 2;
        else if (y2 > m) k2start += 2;
        else if (!odd) {
          const k1o = offset + delta - k2;
          if (k1o >= 0 && k1o < length && v1[k1o] !== -1) {
            const x1 = v1[k1o]!;
            if (x1 >= n - x2) return [aLo + x1, bLo + x1 - (k1o - offset)];
          }
        }
      }
    }
    return "none";
  }
}

/**
 * The matched lines of the two middles, as pairs of their positions, or null
 * when the exact comparison would pass the work budget.
 */
function matchLines(oldLines: string[], newLines: string[], budget: number): number[] | null {
  const ids = new Map<string, number>();
  const idOf = (line: string): number => {
    let id = ids.get(line);
    if (id === undefined) ids.set(line, (id = ids.size));
    return id;
  };
  const oldIds = oldLines.map(idOf);
  const newIds = newLines.map(idOf);
  const inOld = new Uint8Array(ids.size);
  const inNew = new Uint8Array(ids.size);
  for (const id of oldIds) inOld[id] = 1;
  for (const id of newIds) inNew[id] = 1;
  // A line only one text has never matches: it is left out of the search.
  const keptOld = oldIds.flatMap((id, at) => (inNew[id] ? [at] : []));
  const keptNew = newIds.flatMap((id, at) => (inOld[id] ? [at] : []));
  const matcher = new LineMatcher(
    Int32Array.from(keptOld, (at) => oldIds[at]!),
    Int32Array.from(keptNew, (at) => newIds[at]!),
    budget,
  );
  if (!matcher.match(0, keptOld.length, 0, keptNew.length)) return null;
  return matcher.pairs.map((at, index) => (index % 2 === 0 ? keptOld[at]! : keptNew[at]!));
}

function compare(oldText: string, newText: string, budget: number): { segments: Segment[]; approximate: boolean } {
  const before = splitLines(oldText.replace(/\r\n/g, "\n"));
  const after = splitLines(newText.replace(/\r\n/g, "\n"));
  let head = 0;
  while (head < before.length && head < after.length && before[head] === after[head]) head += 1;
  let tail = 0;
  while (
    tail < before.length - head &&
    tail < after.length - head &&
    before[before.length - 1 - tail] === after[after.length - 1 - tail]
  ) {
    tail += 1;
  }
  const oldMiddle = before.slice(head, before.length - tail);
  const newMiddle = after.slice(head, after.length - tail);

  const segments: Segment[] = [];
  const push = (kind: SegmentKind, lines: string[]) => {
    if (lines.length === 0) return;
    const last = segments[segments.length - 1];
    if (last?.kind === kind) last.lines.push(...lines);
    else segments.push({ kind, lines });
  };
  push("same", before.slice(0, head));
  const pairs = oldMiddle.length > 0 && newMiddle.length > 0 ? matchLines(oldMiddle, newMiddle, budget) : [];
  let oldAt = 0;
  let newAt = 0;
  // Between two matched lines: the old text's lines removed, then the new text's added.
  for (let index = 0; pairs !== null && index < pairs.length; index += 2) {
    const oldMatch = pairs[index]!;
    const newMatch = pairs[index + 1]!;
    push("del", oldMiddle.slice(oldAt, oldMatch));
    push("add", newMiddle.slice(newAt, newMatch));
    push("same", [oldMiddle[oldMatch]!]);
    oldAt = oldMatch + 1;
    newAt = newMatch + 1;
  }
  push("del", oldMiddle.slice(oldAt));
  push("add", newMiddle.slice(newAt));
  push("same", before.slice(before.length - tail));
  return { segments, approximate: pairs === null };
}

function withoutLineFeed(line: string): string {
  return line.endsWith("\n") ? line.slice(0, -1) : line;
}

/** Collects rows up to one past the limit, so a cut is known. */
class RowSink {
  rows: DiffRow[] = [];
  get full(): boolean {
    return this.rows.length > MAX_DIFF_ROWS;
  }
  push(row: DiffRow): void {
    if (!this.full) this.rows.push(row);
  }
}

/**
 * Hunks of `context` lines around each change; changes apart by at most twice
 * the context share one hunk. Header numbers as the diff library gives them.
 */
function hunkRows(segments: Segment[], context: number, sink: RowSink): void {
  let open: { oldStart: number; newStart: number; lines: Array<[SegmentKind, string]> } | null = null;
  let oldLine = 1;
  let newLine = 1;
  const close = (trailing: string[]) => {
    const hunk = open!;
    for (const line of trailing) hunk.lines.push(["same", line]);
    const oldLines = oldLine - hunk.oldStart + trailing.length;
    const newLines = newLine - hunk.newStart + trailing.length;
    sink.push({ kind: "hunk", text: `@@ -${hunk.oldStart},${oldLines} +${hunk.newStart},${newLines} @@` });
    let oldNo = hunk.oldStart;
    let newNo = hunk.newStart;
    for (const [kind, line] of hunk.lines) {
      if (sink.full) break;
      const text = withoutLineFeed(line);
      if (kind === "add") sink.push({ kind: "add", newNo: newNo++, text });
      else if (kind === "del") sink.push({ kind: "del", oldNo: oldNo++, text });
      else sink.push({ kind: "ctx", oldNo: oldNo++, newNo: newNo++, text });
    }
    open = null;
  };

  segments.forEach((segment, index) => {
    if (sink.full) return;
    const lines = segment.lines;
    if (segment.kind !== "same") {
      if (!open) {
        const leading = context > 0 && index > 0 ? segments[index - 1]!.lines.slice(-context) : [];
        open = { oldStart: oldLine - leading.length, newStart: newLine - leading.length, lines: leading.map((line) => ["same", line]) };
      }
      for (const line of lines) open.lines.push([segment.kind, line]);
      if (segment.kind === "add") newLine += lines.length;
      else oldLine += lines.length;
      return;
    }
    if (open) {
      if (lines.length <= context * 2 && index < segments.length - 1) {
        for (const line of lines) open.lines.push(["same", line]);
      } else {
        close(lines.slice(0, context));
      }
    }
    oldLine += lines.length;
    newLine += lines.length;
  });
  if (open) close([]);
}

/** A new text shown whole: one "add" row per line, a final line feed ending the last. */
function newTextRows(newText: string, sink: RowSink): void {
  const pieces = newText.split("\n");
  if (pieces.length > 1 && pieces[pieces.length - 1] === "") pieces.pop();
  for (let index = 0; index < pieces.length && !sink.full; index += 1) {
    sink.push({ kind: "add", newNo: index + 1, text: pieces[index]! });
  }
}

function countNewLines(newText: string): number {
  let count = 1;
  for (let at = newText.indexOf("\n"); at >= 0; at = newText.indexOf("\n", at + 1)) count += 1;
  return newText.length > 0 && newText.endsWith("\n") ? count - 1 : count;
}

// The comparisons made last, newest at the end.
const memoLimit = 64;
const memo: Array<{ oldText: string | null; newText: string; budget: number; comparison: Comparison }> = [];

function comparisonOf(oldText: string | null, newText: string, budget: number): Comparison {
  for (let index = memo.length - 1; index >= 0; index -= 1) {
    const entry = memo[index]!;
    if (entry.oldText === oldText && entry.newText === newText && entry.budget === budget) {
      if (index !== memo.length - 1) memo.push(...memo.splice(index, 1));
      return entry.comparison;
    }
  }
  let comparison: Comparison;
  if (oldText === null) {
    comparison = { segments: null, added: countNewLines(newText), removed: 0, approximate: false, byContext: new Map() };
  } else {
    const { segments, approximate } = compare(oldText, newText, budget);
    let added = 0;
    let removed = 0;
    for (const segment of segments) {
      if (segment.kind === "add") added += segment.lines.length;
      else if (segment.kind === "del") removed += segment.lines.length;
    }
    comparison = { segments, added, removed, approximate, byContext: new Map() };
  }
  memo.push({ oldText, newText, budget, comparison });
  if (memo.length > memoLimit) memo.shift();
  return comparison;
}

/**
 * The rows of the diff from `oldText` (null: no old text) to `newText`, at
 * most `MAX_DIFF_ROWS` of them; the counts cover every change.
 */
export function computeLineDiff(
  oldText: string | null,
  newText: string,
  context = DEFAULT_DIFF_CONTEXT,
  budget = DIFF_WORK_BUDGET,
): LineDiff {
  const comparison = comparisonOf(oldText, newText, budget);
  const known = comparison.byContext.get(context);
  if (known) return known;
  const sink = new RowSink();
  if (comparison.segments === null) newTextRows(newText, sink);
  else hunkRows(comparison.segments, context, sink);
  const truncated = sink.full;
  const diff: LineDiff = {
    rows: truncated ? sink.rows.slice(0, MAX_DIFF_ROWS) : sink.rows,
    added: comparison.added,
    removed: comparison.removed,
    truncated,
    approximate: comparison.approximate,
  };
  comparison.byContext.set(context, diff);
  return diff;
}

/** The numbers of added and removed lines between the two texts, and whether they are approximate. */
export function countLineChanges(oldText: string | null, newText: string): { added: number; removed: number; approximate: boolean } {
  const { added, removed, approximate } = comparisonOf(oldText, newText, DIFF_WORK_BUDGET);
  return { added, removed, approximate };
}
