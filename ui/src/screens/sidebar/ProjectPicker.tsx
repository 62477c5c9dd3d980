// The open project of code mode, and the drop-down that opens another one.

import { useState } from "react";
import { useStore } from "zustand";

import { forgetRecentProject, openProject, pickProject } from "../../engine/projects";
import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { IconButton } from "../components/bits";
import { cx } from "../components/cx";
import { useDismissOnOutside, useMenuKeyboard } from "../components/hooks";
import { IconChevronDown, IconClose, IconFolder, IconPlus } from "../components/icons";

export function ProjectPicker() {
  const t = useT();
  const project = useStore(appStore, (state) => state.project);
  const recent = useStore(appStore, (state) => state.settings.recentProjects);
  const [open, setOpen] = useState(false);
  const keys = useMenuKeyboard(open);
  const close = () => {
    keys.restore();
    setOpen(false);
  };
  useDismissOnOutside(open, close);

  return (
    <div className="relative px-3" data-project-picker={open ? "open" : "closed"}>
      <div className="mb-1 px-1 text-[11px] font-semibold uppercase tracking-wide text-subtle">{t("sidebar.project")}</div>
      <button
        type="button"
        data-action="project-menu"
        aria-haspopup="menu"
        aria-expanded={open}
        ref={keys.trigger}
        title={project?.path}
        onClick={(event) => {
          event.stopPropagation();
          keys.noteOpener(event);
          setOpen((value) => !value);
        }}
        className="flex w-full items-center gap-2 rounded-lg border border-line bg-surface-2 px-2.5 py-1.5 text-left hover:border-line-strong"
      >
        <IconFolder className="h-4 w-4 shrink-0 text-subtle" />
        <span className="min-w-0 flex-1">
          <span data-project-name="" className="block truncate text-[13px] font-medium text-fg">
            {project?.name ?? t("sidebar.noProject")}
          </span>
          {project ? <span className="block truncate text-[11px] text-subtle">{project.path}</span> : null}
        </span>
        <IconChevronDown className={cx("h-3.5 w-3.5 shrink-0 text-subtle transition-transform", open && "rotate-180")} />
      </button>
      {open ? (
        <div
          ref={keys.menu}
          role="menu"
          data-project-dropdown=""
          onClick={(event) => event.stopPropagation()}
          onKeyDown={keys.onKeyDown}
          className="absolute inset-x-3 top-full z-20 mt-1 overflow-hidden rounded-xl border border-line-strong bg-surface p-1 shadow-lift"
        >
          <button
            type="button"
            role="menuitem"
            data-action="open-folder"
            onClick={() => {
              close();
              void pickProject();
            }}
            className="flex w-full items-center gap-2 rounded-lg px-2.5 py-1.5 text-left text-[13px] text-fg hover:bg-row-hover"
          >
            <IconPlus className="h-4 w-4 text-subtle" />
            {t("sidebar.openProject")}
          </button>
          {recent.length > 0 ? (
            <>
              <div className="px-2.5 pb-1 pt-2 text-[11px] font-semibold uppercase tracking-wide text-subtle">{t("sidebar.recent")}</div>
              <div className="thin-scroll max-h-[16rem] overflow-y-auto">
                {recent.map((entry) => (
                  <div key={entry.path} data-recent={entry.path} className="group flex items-center rounded-lg hover:bg-row-hover">
                    <button
                      type="button"
                      role="menuitem"
                      title={entry.path}
                      onClick={() => {
                        close();
                        void openProject(entry.path, false);
                      }}
                      className="min-w-0 flex-1 px-2.5 py-1.5 text-left"
                    >
                      <span className="block truncate text-[13px] text-fg">{entry.name}</span>
                      <span className="block truncate text-[11px] text-subtle">{entry.path}</span>
                    </button>
                    <IconButton
                      label={t("sidebar.removeRecent")}
                      action="forget-recent"
                      onClick={() => void forgetRecentProject(entry.path)}
                      className="mr-1 p-1 opacity-0 focus:opacity-100 group-hover:opacity-100"
                    >
                      <IconClose className="h-3.5 w-3.5" />
                    </IconButton>
                  </div>
                ))}
              </div>
            </>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
