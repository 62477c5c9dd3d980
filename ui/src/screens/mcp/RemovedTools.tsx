// The approved tools a server lists no more, on its card. Closed, a few of
// their names and how many more, on a line or two however many went; opened,
// every name the server's record keeps (how many more past those).

import { useState } from "react";

import { revealedString } from "../../engine/text";
import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { LINK_BUTTON } from "../components/looks";

/** The names a closed line shows. */
export const REMOVED_CLOSED_NAMES = 3;

export function RemovedTools({ names, count }: { names: readonly string[]; count: number }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  if (names.length === 0) return null;
  const shown = open ? names : names.slice(0, REMOVED_CLOSED_NAMES);
  const listed = shown.map(revealedString).join(", ");
  const more = count - shown.length;
  return (
    <div className="text-[12px] text-subtle">
      <p data-removed-tools="" className="selectable [overflow-wrap:anywhere]">
        {more > 0 ? t("mcp.removedToolsMore", { names: listed, count: String(more) }) : t("mcp.removedTools", { names: listed })}
      </p>
      {names.length > REMOVED_CLOSED_NAMES ? (
        <button
          type="button"
          data-action={open ? "removed-less" : "removed-more"}
          aria-expanded={open}
          className={cx(LINK_BUTTON, "mt-0.5")}
          onClick={() => setOpen(!open)}
        >
          {t(open ? "mcp.descriptionLess" : "mcp.removedToolsOpen")}
        </button>
      ) : null}
    </div>
  );
}
