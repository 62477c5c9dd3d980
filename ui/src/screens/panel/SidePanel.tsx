// The code session's side panel: the agent's task list, every file the
// session changed with its diff, and whether the project has a VEXLO.md.

import { useMemo, useState } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";

import { appStore } from "../../engine/store";
import type { TodoItem } from "../../engine/persistence/sessionDocument";
import type { Turn } from "../../engine/turn";
import { useT } from "../../i18n/useT";
import { FileDiffRow } from "../blocks/ChangeRow";
import { cx } from "../components/cx";
import { IconCheckCircle, IconChecklist, IconCircle, IconCircleDot, IconFile } from "../components/icons";
import { mergeSessionChanges, oldTextOf } from "./sessionChanges";

const heading = "flex items-center gap-2 px-4 pb-2 pt-3.5 text-[12px] font-semibold tracking-wide text-muted uppercase";

const taskLooks = {
  completed: { Icon: IconCheckCircle, icon: "text-success", text: "text-subtle line-through" },
  in_progress: { Icon: IconCircleDot, icon: "animate-pulse text-primary-text", text: "font-medium text-fg" },
  pending: { Icon: IconCircle, icon: "text-subtle", text: "text-muted" },
} as const;

function TaskLine({ task }: { task: TodoItem }) {
  const look = taskLooks[task.status];
  return (
    <li data-task={task.status} className="flex items-start gap-2">
      <look.Icon className={cx("mt-0.5 h-3.5 w-3.5 shrink-0", look.icon)} />
      <span className={look.text}>{task.content}</span>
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
          {changes.map((change) => (
            <div key={change.path} data-panel-change={change.path} data-rewound={change.rewound ? "" : undefined}>
              <FileDiffRow
                path={change.path}
                oldText={oldTextOf(change.before)}
                newText={change.after}
                rewound={change.rewound}
                open={change.path === openPath}
                onToggle={() => setOpenPath(change.path === openPath ? null : change.path)}
                maxHeight="22rem"
              />
            </div>
          ))}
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
