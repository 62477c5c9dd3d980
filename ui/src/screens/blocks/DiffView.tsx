// The line diff of a file change: hunk headers, old and new line numbers,
// signs, and each line highlighted in the file's language. The rows of a pair
// of texts and their highlighted lines are computed once.

import { memo, useMemo } from "react";

import { highlightLine, languageForPath } from "./highlight";
import { computeLineDiff, type LineDiff } from "./lineDiff";

/** The highlighted code of each row, per diff and language. */
const highlighted = new WeakMap<LineDiff, Map<string | null, string[]>>();

function highlightRows(diff: LineDiff, language: string | null): string[] {
  let byLanguage = highlighted.get(diff);
  if (!byLanguage) highlighted.set(diff, (byLanguage = new Map()));
  let lines = byLanguage.get(language);
  if (!lines) {
    lines = diff.rows.map((row) => (row.kind === "hunk" ? "" : highlightLine(row.text, language)));
    byLanguage.set(language, lines);
  }
  return lines;
}

const signs = { add: "+", del: "\u2212", ctx: "" } as const;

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
  const diff = useMemo(() => computeLineDiff(oldText, newText), [oldText, newText]);
  const language = useMemo(() => languageForPath(path), [path]);
  const code = useMemo(() => highlightRows(diff, language), [diff, language]);
  return (
    <div data-diff="" className="overflow-hidden rounded-lg border border-line bg-code">
      <div className="thin-scroll overflow-auto py-1" style={{ maxHeight }}>
        {diff.rows.length === 0 ? (
          <div className="diff-hunk">(değişiklik yok / no changes)</div>
        ) : (
          diff.rows.map((row, index) =>
            row.kind === "hunk" ? (
              <div key={index} className="diff-hunk">
                {row.text}
              </div>
            ) : (
              <div key={index} className={`diff-line ${row.kind}`}>
                <span className="ln">{row.oldNo ?? ""}</span>
                <span className="ln">{row.newNo ?? ""}</span>
                <span className="sign">{signs[row.kind]}</span>
                <span className="code" dangerouslySetInnerHTML={{ __html: code[index] || "&nbsp;" }} />
              </div>
            ),
          )
        )}
        {diff.truncated ? <div className="diff-hunk">…</div> : null}
      </div>
    </div>
  );
});
