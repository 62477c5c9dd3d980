// The line diff of a file change: hunk headers, old and new line numbers,
// signs, and each line highlighted in the file's language. The rows of a pair
// of texts are computed once; they are drawn in runs of 100, each run only
// once it nears the visible part of the frame, so a 2,000-row diff opens as
// fast as a short one. A run's rows are highlighted and drawn so in slices of
// a few milliseconds and of a bounded size of HTML, the first as the run is
// drawn and each next in a task after the next frame: some grammars take
// milliseconds on one long line, and a highlighted long line is a thousand
// elements to lay out. Until its slice comes, a row is drawn plain.

import { memo, useEffect, useMemo, useRef, useState, type RefObject } from "react";

import { useT } from "../../i18n/useT";
import { HIGHLIGHT_SLICE_MS } from "../conversation/codeHighlight";
import { escapeHtml, highlightLine, languageForPath } from "./highlight";
import { computeLineDiff, type DiffRow, type LineDiff } from "./lineDiff";

/** Rows drawn together. */
export const DIFF_CHUNK_ROWS = 100;
/** The most highlighted HTML one slice draws, give or take one row. */
const SLICE_HTML_CHARS = 20_000;
/** The height a row stands in with before its run is drawn (12.5 px text, line height 1.55). */
const ROW_PX = 19.375;

/** Highlighted code of each row, per diff and language, filled as rows are drawn. */
const highlighted = new WeakMap<LineDiff, Map<string | null, string[]>>();

function highlightedRows(diff: LineDiff, language: string | null): string[] {
  let byLanguage = highlighted.get(diff);
  if (!byLanguage) highlighted.set(diff, (byLanguage = new Map()));
  let lines = byLanguage.get(language);
  if (!lines) byLanguage.set(language, (lines = []));
  return lines;
}

/**
 * Takes the rows of `rows` (from `start` in the diff) from `from` on into a
 * slice, highlighting those not highlighted yet, until `until` or
 * `SLICE_HTML_CHARS` of HTML (at least one row); answers where the next
 * slice begins.
 */
function nextSlice(code: string[], rows: readonly DiffRow[], start: number, language: string | null, from: number, until: number): number {
  let html = 0;
  let at = from;
  while (at < rows.length && (at === from || (html < SLICE_HTML_CHARS && performance.now() < until))) {
    const row = rows[at]!;
    if (row.kind !== "hunk") html += (code[start + at] ??= highlightLine(row.text, language)).length;
    at += 1;
  }
  return at;
}

const signs = { add: "+", del: "\u2212", ctx: "" } as const;

function Row({ row, html }: { row: DiffRow; html: string }) {
  if (row.kind === "hunk") return <div className="diff-hunk">{row.text}</div>;
  return (
    <div className={`diff-line ${row.kind}`}>
      <span className="ln">{row.oldNo ?? ""}</span>
      <span className="ln">{row.newNo ?? ""}</span>
      <span className="sign">{signs[row.kind]}</span>
      <span className="code" dangerouslySetInnerHTML={{ __html: html || "&nbsp;" }} />
    </div>
  );
}

function Chunk({
  diff,
  start,
  language,
  frame,
  eager,
}: {
  diff: LineDiff;
  start: number;
  language: string | null;
  frame: RefObject<HTMLDivElement | null>;
  eager: boolean;
}) {
  const [drawn, setDrawn] = useState(eager);
  const [, setSlices] = useState(0);
  /** The rows drawn highlighted. */
  const shown = useRef(0);
  const placeholder = useRef<HTMLDivElement>(null);
  const rows = diff.rows.slice(start, start + DIFF_CHUNK_ROWS);
  useEffect(() => {
    const element = placeholder.current;
    if (drawn || !element) return;
    const observer = new IntersectionObserver((entries) => entries.some((entry) => entry.isIntersecting) && setDrawn(true), {
      root: frame.current,
      rootMargin: "600px 0px",
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [drawn, frame]);
  const code = highlightedRows(diff, language);
  // One slice a drawing: the first as the run is drawn, each next in a task of its own after the
  // next frame, so that each frame lays out only the rows of one slice (a highlighted long line
  // is a thousand elements).
  if (drawn && shown.current < rows.length) shown.current = nextSlice(code, rows, start, language, shown.current, performance.now() + HIGHLIGHT_SLICE_MS);
  const pending = drawn && shown.current < rows.length;
  useEffect(() => {
    if (!pending) return;
    let next = 0;
    const frame = requestAnimationFrame(() => {
      next = window.setTimeout(() => setSlices((count) => count + 1), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(next);
    };
  });
  if (!drawn) return <div ref={placeholder} style={{ height: rows.length * ROW_PX }} />;
  return (
    <>
      {rows.map((row, offset) => {
        const index = start + offset;
        return <Row key={index} row={row} html={offset < shown.current ? code[index]! : escapeHtml(row.text)} />;
      })}
    </>
  );
}

export const DiffView = memo(function DiffView({
  path,
  oldText,
  newText,
  maxHeight = "24rem",
}: {
  path: string;
  oldText: string | null;
  newText: string;
  maxHeight?: string;
}) {
  const t = useT();
  const diff = useMemo(() => computeLineDiff(oldText, newText), [oldText, newText]);
  const language = useMemo(() => languageForPath(path), [path]);
  const frame = useRef<HTMLDivElement>(null);
  const starts: number[] = [];
  for (let start = 0; start < diff.rows.length; start += DIFF_CHUNK_ROWS) starts.push(start);
  return (
    <div data-diff="" className="overflow-hidden rounded-lg border border-line bg-code">
      <div ref={frame} className="thin-scroll overflow-auto py-1" style={{ maxHeight }}>
        {diff.approximate ? (
          <div data-approximate="" className="diff-hunk">
            {t("tools.approximate")}
          </div>
        ) : null}
        {diff.rows.length === 0 ? <div className="diff-hunk">(değişiklik yok / no changes)</div> : null}
        {starts.map((start) => (
          <Chunk key={start} diff={diff} start={start} language={language} frame={frame} eager={start === 0} />
        ))}
        {diff.truncated ? <div className="diff-hunk">…</div> : null}
      </div>
    </div>
  );
});
