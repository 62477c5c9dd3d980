// The model's reasoning: a label with the time it thought (counting while it
// still thinks) that opens the text when it may be shown.

import { useLayoutEffect, useRef, useState } from "react";

import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { useElapsedSeconds } from "../components/hooks";
import { IconSparkles } from "../components/icons";
import { Chevron } from "../blocks/ChangeRow";

/**
 * `endedAt` is where a block left open stops counting once it is no longer
 * live (a turn stored while it ran); without it the current time stands in.
 */
export function ReasoningView({
  text,
  startedAt,
  ms,
  live,
  showText,
  endedAt,
}: {
  text: string;
  startedAt: number;
  ms: number | null;
  live: boolean;
  showText: boolean;
  endedAt?: number;
}) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const seconds = useElapsedSeconds(startedAt, live);
  const box = useRef<HTMLDivElement>(null);
  const expandable = showText && text.trim().length > 0;
  const expanded = open && expandable;

  useLayoutEffect(() => {
    if (live && expanded && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [text, live, expanded]);

  const took = ms ?? Math.max(0, (endedAt ?? Date.now()) - startedAt);
  const label = live
    ? `${t("thinking.live")} ${t("common.seconds", { n: seconds })}`
    : t("thinking.done", { seconds: Math.max(1, Math.round(took / 1000)) });
  return (
    <div data-thinking={live ? "live" : "done"} className="my-1.5">
      <button
        type="button"
        disabled={!expandable}
        aria-expanded={expandable ? expanded : undefined}
        onClick={() => setOpen(!open)}
        className="inline-flex items-center gap-1.5 rounded-md py-0.5 pr-1.5 text-[12.5px] text-muted enabled:hover:text-fg"
      >
        <IconSparkles className={cx("h-3.5 w-3.5", live && "animate-pulse")} />
        <span>{label}</span>
        {expandable ? <Chevron open={expanded} /> : null}
      </button>
      {expanded ? (
        <div
          ref={box}
          className="selectable thin-scroll mt-1 max-h-[18rem] overflow-auto rounded-lg border border-line bg-surface-2/60 px-3 py-2 text-[13px] leading-relaxed whitespace-pre-wrap text-muted"
        >
          {text}
        </div>
      ) : null}
    </div>
  );
}
