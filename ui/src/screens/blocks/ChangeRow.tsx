// One changed file of a turn: a row that opens its diff, and the added and
// removed counts that tool views and the side panel show too.

import { useState } from "react";

import type { FileChange } from "../../engine/turn";
import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { IconChevronRight, IconFile } from "../components/icons";
import { oldTextOf } from "../panel/sessionChanges";
import { DiffView } from "./DiffView";
import { countLineChanges } from "./lineDiff";

/** "+added −removed" in green and red. */
export function ChangeCounts({ oldText, newText }: { oldText: string | null; newText: string }) {
  const { added, removed } = countLineChanges(oldText, newText);
  return (
    <span data-counts="" className="shrink-0 font-mono text-[11.5px]">
      <span className="text-success">+{added}</span> <span className="text-danger">{"\u2212"}{removed}</span>
    </span>
  );
}

export function Chevron({ open }: { open: boolean }) {
  return <IconChevronRight className={cx("h-3.5 w-3.5 shrink-0 text-subtle transition-transform", open && "rotate-90")} />;
}

export function ChangeRow({ change, rewound }: { change: FileChange; rewound: boolean }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const oldText = oldTextOf(change.before);
  return (
    <div data-change={change.path}>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-left text-[12.5px] hover:bg-row-hover"
      >
        <Chevron open={open} />
        <IconFile className="h-3.5 w-3.5 shrink-0 text-subtle" />
        <span className={cx("min-w-0 flex-1 truncate font-mono", rewound && "text-subtle line-through")} title={change.path}>
          {change.path}
        </span>
        {change.before === null ? (
          <span className="shrink-0 rounded-full bg-success-soft px-1.5 text-[11px] text-success">{t("turn.created")}</span>
        ) : null}
        <ChangeCounts oldText={oldText} newText={change.after} />
      </button>
      {open ? (
        <div className="px-2 pb-2 pt-1">
          <DiffView path={change.path} oldText={oldText} newText={change.after} maxHeight="20rem" />
        </div>
      ) : null}
    </div>
  );
}
