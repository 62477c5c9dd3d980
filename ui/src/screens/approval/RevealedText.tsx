// A command, path or tool argument in an approval card, drawn so that none
// of it passes unseen (see revealText): marks for characters that would not
// show and for runs of blank lines, a scroll bar that is always drawn, the
// number of lines under the box once the text is taller than the box, and,
// for a command, a note of how many of the rows it is drawn in at the box's
// width lie below the box's view, kept up as the box scrolls and changes
// width.

import { Fragment, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";

import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { drawnLines, linesBelow, textBoxGeometry } from "./linesBelow";
import { hasMarks, revealLines, serverTextMarkKinds, type RevealedLine } from "./revealText";

const markLook = "rounded bg-warning-soft px-0.5 text-warning";

/**
 * Whether the element's content is wider or taller than the element, measured
 * when `content` changes and whenever the element's size does.
 */
export function useOverflow(box: RefObject<HTMLElement | null>, content: unknown): { wider: boolean; taller: boolean } {
  const [overflow, setOverflow] = useState({ wider: false, taller: false });
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => {
      const wider = element.scrollWidth > element.clientWidth + 1;
      const taller = element.scrollHeight > element.clientHeight + 1;
      setOverflow((was) => (was.wider === wider && was.taller === taller ? was : { wider, taller }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [box, content]);
  return overflow;
}

/**
 * The drawn lines of the box below its view (see `linesBelow`) and of its
 * whole text, counted when `content` changes and again whenever the box
 * scrolls, changes size (a wider box wraps fewer lines) or a font comes in;
 * none unless `enabled`.
 */
function useLinesBelow(box: RefObject<HTMLElement | null>, content: unknown, enabled: boolean): { below: number; drawn: number } {
  const [counted, setCounted] = useState({ below: 0, drawn: 0 });
  useLayoutEffect(() => {
    const element = box.current;
    if (!enabled || !element) return;
    const count = () => {
      const geometry = textBoxGeometry(element);
      const next = { below: linesBelow(geometry), drawn: drawnLines(geometry) };
      setCounted((was) => (was.below === next.below && was.drawn === next.drawn ? was : next));
    };
    count();
    element.addEventListener("scroll", count, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(count);
    observer?.observe(element);
    const fonts = typeof document.fonts?.addEventListener === "function" ? document.fonts : null;
    fonts?.addEventListener("loadingdone", count);
    return () => {
      element.removeEventListener("scroll", count);
      observer?.disconnect();
      fonts?.removeEventListener("loadingdone", count);
    };
  }, [box, content, enabled]);
  return enabled ? counted : { below: 0, drawn: 0 };
}

/** Revealed lines drawn in the flow of their box: marks, and runs of blank lines as one marked line. */
export function RevealedLines({ lines }: { lines: readonly RevealedLine[] }) {
  const t = useT();
  return lines.map((line, index) => (
    <Fragment key={index}>
      {index > 0 ? "\n" : null}
      {line.kind === "blank" ? (
        <span data-blank-lines={line.count} className={cx(markLook, "italic select-none")}>
          {`\u22ef ${line.count === 1 ? t("approval.blankLine") : t("approval.blankLines", { n: line.count })} \u22ef`}
        </span>
      ) : (
        line.pieces.map((piece, at) =>
          piece.mark ? (
            <span key={at} data-mark="" className={markLook}>
              {piece.text}
            </span>
          ) : (
            <Fragment key={at}>{piece.text}</Fragment>
          ),
        )
      )}
    </Fragment>
  ));
}

function HiddenNote({ className }: { className?: string }) {
  const t = useT();
  return (
    <p data-hidden-note="" className={cx("text-[12.5px] text-warning", className)}>
      {t("approval.hiddenMarks")}
    </p>
  );
}

/** The note under texts that hold marks of characters that would not show. */
export function MarksNote({ texts }: { texts: string[] }) {
  return texts.some(hasMarks) ? <HiddenNote /> : null;
}

/**
 * The same for a server's texts as the MCP screens show them (see
 * `serverTextLines`), and a note of the combining marks stacked past those
 * kept on a letter where they are marked.
 */
export function ServerMarksNote({ texts, className }: { texts: string[]; className?: string }) {
  const t = useT();
  const kinds = texts.map(serverTextMarkKinds);
  const stacked = kinds.some((kind) => kind.stacked);
  return (
    <>
      {kinds.some((kind) => kind.hidden) ? <HiddenNote className={className} /> : null}
      {stacked ? (
        <p data-stacked-note="" className={cx("text-[12.5px] text-warning", className)}>
          {t("mcp.stackedMarks")}
        </p>
      ) : null}
    </>
  );
}

export function RevealedText({
  text,
  prompt,
  maxHeight,
  data,
  className,
  countBelow = false,
}: {
  text: string;
  /** Drawn before the text, not selectable (the shell's prompt). */
  prompt?: string;
  /** The box's highest height as a class ("max-h-[12rem]"). */
  maxHeight: string;
  /** The box's markup hook. */
  data: Record<`data-${string}`, string>;
  className?: string;
  /** Whether the card says how many drawn lines lie below the box's view at its width and scroll (a command's). */
  countBelow?: boolean;
}) {
  const t = useT();
  const { lines, count } = useMemo(() => revealLines(text), [text]);
  const box = useRef<HTMLPreElement>(null);
  const { taller } = useOverflow(box, lines);
  const { below, drawn } = useLinesBelow(box, lines, countBelow);
  return (
    <div>
      <pre
        ref={box}
        {...data}
        className={cx(
          "selectable reveal-scroll overflow-y-auto rounded-lg border border-line bg-code px-3 py-2 font-mono text-[12.5px] leading-relaxed whitespace-pre-wrap [overflow-wrap:anywhere] text-fg",
          maxHeight,
          className,
        )}
      >
        {prompt ? (
          <span className="text-subtle select-none" aria-hidden="true">
            {prompt}
          </span>
        ) : null}
        <RevealedLines lines={lines} />
      </pre>
      {taller ? (
        <div data-line-count="" className="mt-1 text-right text-[11.5px] text-subtle">
          {t("approval.lines", { n: count })}
        </div>
      ) : null}
      {below > 0 ? (
        <p data-more-below={below} className="mt-1.5 text-[12.5px] text-warning">
          {t("approval.moreBelow", { n: below, total: drawn })}
        </p>
      ) : null}
    </div>
  );
}
