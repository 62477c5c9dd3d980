// One changed file of a turn: a row that opens its diff, and the added and
// removed counts that tool views and the side panel show too.

import { useState } from "react";

import { shownPathOf, type FileChange } from "../../engine/turn";
import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { IconChevronRight, IconFile } from "../components/icons";
import { oldTextOf } from "../panel/sessionChanges";
import { DiffView } from "./LazyDiffView";
import { countLineChanges } from "./lineDiff";

/** "+added −removed" in green and red; "≈" before them when the comparison was too large to be exact. */
export function ChangeCounts({ oldText, newText }: { oldText: string | null; newText: string }) {
  const t = useT();
  const { added, removed, approximate } = countLineChanges(oldText, newText);
  return (
    <span
      data-counts=""
      data-approximate={approximate ? "" : undefined}
      title={approximate ? t("tools.approximate") : undefined}
      className="shrink-0 font-mono text-[11.5px]"
    >
      {approximate ? <span className="text-subtle">{"\u2248 "}</span> : null}
      <span className="text-success">+{added}</span> <span className="text-danger">{"\u2212"}{removed}</span>
    </span>
  );
}

export function Chevron({ open }: { open: boolean }) {
  return <IconChevronRight className={cx("h-3.5 w-3.5 shrink-0 text-subtle transition-transform", open && "rotate-90")} />;
}

/** A file's row that opens its diff below it. */
export function FileDiffRow({
  path,
  oldText,
  newText,
  rewound,
  open,
  onToggle,
  maxHeight,
  marks = false,
  created = false,
}: {
  path: string;
  oldText: string | null;
  newText: string;
  rewound: boolean;
  open: boolean;
  onToggle: () => void;
  maxHeight: string;
  /** With a file icon, and the "new" tag when `created`. */
  marks?: boolean;
  created?: boolean;
}) {
  const t = useT();
  return (
    <>
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
        className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-left text-[12.5px] hover:bg-row-hover"
      >
        <Chevron open={open} />
        {marks ? <IconFile className="h-3.5 w-3.5 shrink-0 text-subtle" /> : null}
        <span className={cx("min-w-0 flex-1 truncate font-mono", rewound && "text-subtle line-through")} title={shownPathOf({ path })}>
          {shownPathOf({ path })}
        </span>
        {marks && created ? (
          <span className="shrink-0 rounded-full bg-success-soft px-1.5 text-[11px] text-success">{t("turn.created")}</span>
        ) : null}
        <ChangeCounts oldText={oldText} newText={newText} />
      </button>
      {open ? (
        <div className="px-1 pb-2 pt-1">
          <DiffView path={path} oldText={oldText} newText={newText} maxHeight={maxHeight} />
        </div>
      ) : null}
    </>
  );
}

export function ChangeRow({ change, rewound }: { change: FileChange; rewound: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <div data-change={change.path}>
      <FileDiffRow
        path={change.path}
        oldText={oldTextOf(change.before)}
        newText={change.after}
        rewound={rewound}
        open={open}
        onToggle={() => setOpen(!open)}
        maxHeight="20rem"
        marks
        created={change.before === null}
      />
    </div>
  );
}
