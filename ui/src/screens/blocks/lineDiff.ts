// The line diff shown for a file change: rows of a unified diff with hunk
// headers and line numbers, and the counts of added and removed lines.
//
// The comparison is bounded so that any pair of texts stays cheap: lines the
// two texts share at their start and end are set aside, and the differing
// middle is compared with an edit-length limit. Past the limit the middle
// shows as removed, then added: correct, if not minimal. Each pair of texts
// is compared once; the rows of every context and the counts come from that.

import { diffArrays } from "diff";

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
}

/** Rows a diff shows at most. */
export const MAX_DIFF_ROWS = 2_000;
/** Unchanged lines shown around a change. */
export const DEFAULT_DIFF_CONTEXT = 3;
/** Edits the differing middle of two texts is searched for at most. */
export const MAX_EDIT_LENGTH = 1_000;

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

function compare(oldText: string, newText: string): Segment[] {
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
    if (lines.length > 0) segments.push({ kind, lines });
  };
  push("same", before.slice(0, head));
  const middle = oldMiddle.length > 0 && newMiddle.length > 0 ? diffArrays(oldMiddle, newMiddle, { maxEditLength: MAX_EDIT_LENGTH }) : undefined;
  if (middle) {
    for (const change of middle) push(change.added ? "add" : change.removed ? "del" : "same", change.value);
  } else {
    push("del", oldMiddle);
    push("add", newMiddle);
  }
  push("same", before.slice(before.length - tail));
  return segments;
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
const memo: Array<{ oldText: string | null; newText: string; comparison: Comparison }> = [];

function comparisonOf(oldText: string | null, newText: string): Comparison {
  for (let index = memo.length - 1; index >= 0; index -= 1) {
    const entry = memo[index]!;
    if (entry.oldText === oldText && entry.newText === newText) {
      if (index !== memo.length - 1) memo.push(...memo.splice(index, 1));
      return entry.comparison;
    }
  }
  let comparison: Comparison;
  if (oldText === null) {
    comparison = { segments: null, added: countNewLines(newText), removed: 0, byContext: new Map() };
  } else {
    const segments = compare(oldText, newText);
    let added = 0;
    let removed = 0;
    for (const segment of segments) {
      if (segment.kind === "add") added += segment.lines.length;
      else if (segment.kind === "del") removed += segment.lines.length;
    }
    comparison = { segments, added, removed, byContext: new Map() };
  }
  memo.push({ oldText, newText, comparison });
  if (memo.length > memoLimit) memo.shift();
  return comparison;
}

/**
 * The rows of the diff from `oldText` (null: no old text) to `newText`, at
 * most `MAX_DIFF_ROWS` of them; the counts cover every change.
 */
export function computeLineDiff(oldText: string | null, newText: string, context = DEFAULT_DIFF_CONTEXT): LineDiff {
  const comparison = comparisonOf(oldText, newText);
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
  };
  comparison.byContext.set(context, diff);
  return diff;
}

/** The numbers of added and removed lines between the two texts. */
export function countLineChanges(oldText: string | null, newText: string): { added: number; removed: number } {
  const { added, removed } = comparisonOf(oldText, newText);
  return { added, removed };
}
