// A tool's description as the MCP screens draw it: any hidden character left
// in it as a mark and a run of blank lines as one marked line. Closed, it is
// clamped to three lines and draws little more than those can show; one that
// the clamp cuts off opens whole, since the model reads all of it.

import { useMemo, useRef, useState } from "react";

import { useT } from "../../i18n/useT";
import { RevealedLines, useOverflow } from "../approval/RevealedText";
import { clampedServerLines, serverTextLines } from "../approval/revealText";
import { cx } from "../components/cx";
import { LINK_BUTTON } from "../components/looks";

/**
 * The lines a closed description draws: one more than its clamp shows, so
 * that the clamp ends a longer one with its ellipsis.
 */
const CLOSED_LINES = 4;
/**
 * The marks a closed description draws at most: more than its three lines
 * can hold at the widest the settings page draws them (a mark is eight
 * characters or more: 27 fit at most), so the clamp, not this, ends what
 * shows.
 */
const CLOSED_MARKS = 32;

/** `whole`: drawn whole, with no way to close it; otherwise it starts closed. */
export function ToolDescription({ text, whole = false, className }: { text: string; whole?: boolean; className?: string }) {
  const t = useT();
  const [opened, setOpen] = useState(false);
  const open = whole || opened;
  const box = useRef<HTMLParagraphElement>(null);
  const shown = useMemo(() => (open ? { lines: serverTextLines(text), cut: false } : clampedServerLines(text, CLOSED_LINES, CLOSED_MARKS)), [text, open]);
  const { taller } = useOverflow(box, shown);
  return (
    <>
      <p
        ref={box}
        data-tool-description=""
        className={cx("selectable leading-relaxed whitespace-pre-wrap text-muted [overflow-wrap:anywhere]", className, !open && "line-clamp-3")}
      >
        <RevealedLines lines={shown.lines} />
      </p>
      {!whole && (open || taller || shown.cut) ? (
        <button
          type="button"
          data-action={open ? "description-less" : "description-more"}
          className={cx(LINK_BUTTON, "mt-0.5")}
          onClick={() => setOpen(!open)}
        >
          {t(open ? "mcp.descriptionLess" : "mcp.descriptionMore")}
        </button>
      ) : null}
    </>
  );
}
