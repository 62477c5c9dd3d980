// The code session's side panel: the agent's task list, every file the
// session changed with its diff, and whether the project has a VEXLO.md.

import { useMemo, useState } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";

import { appStore } from "../../engine/store";
import type { TodoItem } from "../../engine/sessionDocument";
import type { Turn } from "../../engine/turn";
import { useT } from "../../i18n/useT";
import { ChangeCounts, Chevron } from "../blocks/ChangeRow";
import { DiffView } from "../blocks/DiffView";
import { cx } from "../components/cx";
import { IconCheckCircle, IconChecklist, IconCircle, IconCircleDot, IconFile } from "../components/icons";
import { mergeSessionChanges, oldTextOf } from "./sessionChanges";

const heading = "flex items-center gap-2 px-4 pb-2 pt-3.5 text-[12px] font-semibold tracking-wide text-muted uppercase";

function TaskLine({ task }: { task: TodoItem }) {
  if (task.status === "completed") {
    return (
      <li data-task="completed" className="flex items-start gap-2">
        <IconCheckCircle className="mt-0.5 h-3.5 w-3.5 shrink-0 text-success" />
        <span className="text-subtle line-through">{task.content}</span>
      </li>
    );
  }
  if (task.status === "in_progress") {
    return (
      <li data-task="in_progress" className="flex items-start gap-2">
        <IconCircleDot className="mt-0.5 h-3.5 w-3.5 shrink-0 animate-pulse text-primary-text" />
        <span className="font-medium text-fg">{task.content}</span>
      </li>
    );
  }
  return (
    <li data-task="pending" className="flex items-start gap-2">
      <IconCircle className="mt-0.5 h-3.5 w-3.5 shrink-0 text-subtle" />
      <span className="text-muted">{task.content}</span>
    </li>
  );
}

function Tasks() {
  const t = useT();
  const todos = useStore(appStore, (state) => state.session.todos);
  const done = todos.filter((task) => task.status === "completed").length;
  return (
    <section className="border-b border-line pb-3">
      <div className={heading}>
        <IconChecklist className="h-3.5 w-3.5" />
        <span className="flex-1">{t("panel.tasks")}</span>
        {todos.length > 0 ? (
          <span data-todo-count="" className="font-mono normal-case">
            {done}/{todos.length}
          </span>
        ) : null}
      </div>
      {todos.length === 0 ? (
        <p className="px-4 text-[12.5px] text-subtle">{t("panel.noTasks")}</p>
      ) : (
        <ul data-todos="" className="selectable thin-scroll flex max-h-[40vh] flex-col gap-1.5 overflow-y-auto px-4 text-[12.5px] leading-snug">
          {todos.map((task, index) => (
            <TaskLine key={index} task={task} />
          ))}
        </ul>
      )}
    </section>
  );
}

/** What the merged changes depend on: each turn's changes and rewound flag (not its streamed text). */
const changeInputs = (state: { session: { turns: readonly Turn[] } }) =>
  state.session.turns.flatMap((turn) => [turn.changes, turn.rewound === true]);

function Changes() {
  const t = useT();
  const inputs = useStore(appStore, useShallow(changeInputs));
  // The inputs stand for the turns' changes: a streamed reply merges nothing again.
  const changes = useMemo(() => mergeSessionChanges(inputs.length > 0 ? appStore.getState().session.turns : []), [inputs]);
  const [openPath, setOpenPath] = useState<string | null>(null);
  return (
    <section className="flex min-h-0 flex-1 flex-col">
      <div className={heading}>
        <IconFile className="h-3.5 w-3.5" />
        <span className="flex-1">{t("panel.changes")}</span>
        {changes.length > 0 ? <span className="font-mono normal-case">{changes.length}</span> : null}
      </div>
      {changes.length === 0 ? (
        <p className="px-4 text-[12.5px] text-subtle">{t("panel.noChanges")}</p>
      ) : (
        <div data-panel-changes="" className="thin-scroll min-h-0 flex-1 overflow-y-auto px-2 pb-3">
          {changes.map((change) => {
            const open = change.path === openPath;
            const oldText = oldTextOf(change.before);
            return (
              <div key={change.path} data-panel-change={change.path} data-rewound={change.rewound ? "" : undefined}>
                <button
                  type="button"
                  aria-expanded={open}
                  onClick={() => setOpenPath(open ? null : change.path)}
                  className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-left text-[12.5px] hover:bg-row-hover"
                >
                  <Chevron open={open} />
                  <span title={change.path} className={cx("min-w-0 flex-1 truncate font-mono", change.rewound && "text-subtle line-through")}>
                    {change.path}
                  </span>
                  <ChangeCounts oldText={oldText} newText={change.after} />
                </button>
                {open ? (
                  <div className="px-1 pb-2 pt-1">
                    <DiffView path={change.path} oldText={oldText} newText={change.after} maxHeight="22rem" />
                  </div>
                ) : null}
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}

function Instructions() {
  const t = useT();
  const project = useStore(appStore, (state) => state.project);
  const instructions = useStore(appStore, (state) => state.instructions);
  if (!project) return null;
  const present = typeof instructions === "string" && instructions.length > 0;
  return (
    <section data-instructions={present ? "yes" : "no"} className="flex items-start justify-between gap-3 border-t border-line px-4 py-3 text-[12.5px]">
      <div className="shrink-0 font-semibold text-muted">{t("panel.instructions")}</div>
      <div className={cx("text-right leading-snug", present ? "text-success" : "text-subtle")}>
        {t(present ? "panel.instructionsYes" : "panel.instructionsNo")}
      </div>
    </section>
  );
}

export function SidePanel() {
  return (
    <aside data-side-panel="" className="flex w-[300px] shrink-0 flex-col border-l border-line bg-sunken/40">
      <Tasks />
      <Changes />
      <Instructions />
    </aside>
  );
}
