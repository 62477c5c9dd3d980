// A reply's code block: a header with its language ("kod" without one) and a
// copy button, then the code, highlighted when its fence names a language the
// highlighter knows, a chunk at a time within a budget (codeHighlight).

import { Children, Fragment, isValidElement, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { cx } from "../components/cx";
import { codeChunks, HIGHLIGHT_SLICE_MS, highlightLanguage, highlightMore, startHighlighting, type Highlighting } from "./codeHighlight";
import { CopyButton } from "./CopyButton";

export interface CopyLabels {
  copy: string;
  copied: string;
}

/** Code blocks this long are laid out only near the screen, standing in with their exact height. */
const LAZY_CODE_LINES = 40;
/** 12.5 px text with a line height of 1.625; lines never wrap. */
const CODE_LINE_PX = 20.3125;

/** The code element among a block's children: its classes and its text. */
function codeElement(children: ReactNode): { className: string | undefined; text: string } | null {
  const first = Children.toArray(children)[0];
  if (!isValidElement<{ className?: unknown; children?: ReactNode }>(first)) return null;
  const className = typeof first.props.className === "string" ? first.props.className : undefined;
  const parts = Children.toArray(first.props.children);
  if (!parts.every((part) => typeof part === "string")) return null;
  return { className, text: parts.join("") };
}

/** The language named by a code element's class, or null. */
function codeLanguage(children: ReactNode): string | null {
  const className = codeElement(children)?.className;
  const match = className ? /language-([\w+#-]+)/.exec(className) : null;
  return match ? match[1]! : null;
}

/**
 * The code's chunks and their highlighting: the first chunk at once, the
 * others in slices of the main thread after the block is drawn. The HTML of
 * chunks already highlighted is kept while the block lives, so a block that
 * grows as a reply streams in highlights only what is new.
 */
function useHighlighting(text: string, language: string | null): { chunks: string[]; highlighting: Highlighting | null } {
  const kept = useRef<{ language: string | null; html: Map<string, string> }>({ language, html: new Map() });
  const chunks = useMemo(() => codeChunks(text), [text]);
  const first = useMemo(() => {
    if (language === null) return null;
    if (kept.current.language !== language || kept.current.html.size > chunks.length + 64) {
      const keep = kept.current.language === language ? new Set(chunks) : new Set<string>();
      kept.current = { language, html: new Map([...kept.current.html].filter(([chunk]) => keep.has(chunk))) };
    }
    return highlightMore(chunks, language, startHighlighting(chunks), performance.now(), kept.current.html);
  }, [chunks, language]);
  const [later, setLater] = useState<{ from: Highlighting; now: Highlighting } | null>(null);
  useEffect(() => {
    if (first === null || first.state !== "pending" || language === null) return;
    let progress = first;
    let timer = 0;
    const slice = () => {
      progress = highlightMore(chunks, language, progress, performance.now() + HIGHLIGHT_SLICE_MS, kept.current.html);
      setLater({ from: first, now: progress });
      if (progress.state === "pending") timer = window.setTimeout(slice, 0);
    };
    timer = window.setTimeout(slice, 0);
    return () => window.clearTimeout(timer);
  }, [chunks, language, first]);
  return { chunks, highlighting: later !== null && later.from === first ? later.now : first };
}

/** The code of a block: plain, or highlighted chunk by chunk. */
function HighlightedCode({ text, className }: { text: string; className: string | undefined }) {
  const language = highlightLanguage(className);
  const { chunks, highlighting } = useHighlighting(text, language);
  if (highlighting === null) return <code className={className}>{text}</code>;
  return (
    <code className={cx("hljs", className)} data-highlight={highlighting.state}>
      {chunks.map((chunk, index) => {
        const html = highlighting.html[index];
        return html == null ? <Fragment key={index}>{chunk}</Fragment> : <span key={index} dangerouslySetInnerHTML={{ __html: html }} />;
      })}
    </code>
  );
}

/** A code block: a header with its language ("kod" without one) and a copy button, then the code. */
export function CodeBlockView({ children, labels, lines = 0 }: { children?: ReactNode; labels: CopyLabels; lines?: number }) {
  const code = useRef<HTMLPreElement>(null);
  const element = codeElement(children);
  return (
    <div data-code-block="" className="my-3 overflow-hidden rounded-lg border border-line bg-code">
      <div className="flex items-center gap-2 border-b border-line bg-code-head px-3 py-1 text-[11.5px] text-subtle">
        <span className="h-1.5 w-1.5 rounded-full bg-primary/70" aria-hidden="true" />
        <span data-code-language="" className="font-mono">
          {codeLanguage(children) ?? "kod"}
        </span>
        <span className="flex-1" />
        <CopyButton text={() => code.current?.textContent ?? ""} label={labels.copy} copiedLabel={labels.copied} />
      </div>
      <pre
        ref={code}
        className="thin-scroll overflow-x-auto px-3.5 py-2.5 font-mono text-[12.5px] leading-relaxed"
        style={lines >= LAZY_CODE_LINES ? { contentVisibility: "auto", containIntrinsicSize: `auto ${lines * CODE_LINE_PX + 20}px` } : undefined}
      >
        {element === null ? children : <HighlightedCode text={element.text} className={element.className} />}
      </pre>
    </div>
  );
}
