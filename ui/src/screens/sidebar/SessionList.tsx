// The sidebar's session list: pinned sessions first, then the others, each
// row with its run state and a menu.

import { useState, type CSSProperties } from "react";
import { useStore } from "zustand";

import { sessionRunState, openSession, togglePin } from "../../engine/persistence/sessions";
import { appStore, type Mode, type SessionMeta } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { relativeTime } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { exportConversation } from "../actions";
import { PersonaAvatar } from "../components/bits";
import { cx } from "../components/cx";
import { useDismissOnOutside, useMenuKeyboard } from "../components/hooks";
import { IconMore, IconPin, IconShield } from "../components/icons";

export function SessionGroups({ items, activeId }: { items: readonly SessionMeta[]; activeId: string }) {
  const t = useT();
  const pinned = items.filter((item) => item.pinnedAt);
  const others = items.filter((item) => !item.pinnedAt);
  const row = (item: SessionMeta) => (
    <SessionRow
      key={item.id}
      id={item.id}
      title={item.title}
      updatedAt={item.updatedAt}
      active={item.id === activeId}
      pinned={Boolean(item.pinnedAt)}
      avatar={item.personaAvatar}
      mode={item.mode}
    />
  );
  return (
    <div data-session-groups="">
      {pinned.length > 0 ? (
        <div data-group="pinned">
          <div className="px-3 pb-1 pt-1 text-[11px] font-semibold uppercase tracking-wide text-subtle">{t("chatx.pinned")}</div>
          {pinned.map(row)}
        </div>
      ) : null}
      {pinned.length > 0 && others.length > 0 ? <div className="mx-3 my-1.5 border-t border-line" /> : null}
      {others.length > 0 ? <div data-group="others">{others.map(row)}</div> : null}
    </div>
  );
}

interface RowProps {
  id: string;
  title: string;
  updatedAt: number;
  active: boolean;
  pinned: boolean;
  avatar: string | null;
  mode: Mode;
}

/** Room the menu needs below its button; with less, it opens above. */
const menuRoomPx = 200;

function menuPlace(button: DOMRect): CSSProperties {
  const left = Math.max(8, button.right - 208);
  return button.bottom + menuRoomPx > window.innerHeight
    ? { left, bottom: window.innerHeight - button.top + 4 }
    : { left, top: button.bottom + 4 };
}

const menuItem = "flex w-full items-center rounded-lg px-2.5 py-1.5 text-left text-[13px] hover:bg-row-hover";

export function SessionRow({ id, title, updatedAt, active, pinned, avatar, mode }: RowProps) {
  const t = useT();
  const runState = useStore(appStore, (state) => sessionRunState(id, state));
  const liveTitle = useStore(appStore, (state) => (state.run?.sessionId === id ? state.run.session.title : null));
  // The menu's place in the window while it is open: it floats over the list, below or above its button.
  const [menu, setMenu] = useState<CSSProperties | null>(null);
  const keys = useMenuKeyboard(menu !== null);
  const closeMenu = () => {
    keys.restore();
    setMenu(null);
  };
  useDismissOnOutside(menu !== null, closeMenu);
  const shownTitle = liveTitle || title || "…";
  const use = (action: () => void) => () => {
    closeMenu();
    action();
  };

  return (
    <div
      data-session-row={id}
      data-active={active ? "" : undefined}
      data-run-state={runState ?? undefined}
      className={cx("group relative mx-1.5 rounded-lg", active ? "bg-row-selected" : "hover:bg-row-hover")}
    >
      {active ? <span aria-hidden="true" className="absolute inset-y-1.5 left-0 w-[2px] rounded-full bg-primary" /> : null}
      <button type="button" onClick={() => void openSession(id)} className="block w-full min-w-0 px-3 py-1.5 pr-8 text-left">
        <span className="flex items-center gap-1.5">
          {avatar ? <PersonaAvatar value={avatar} size={18} /> : null}
          <span data-row-title="" className={cx("min-w-0 flex-1 truncate text-[13px]", active ? "font-medium text-fg" : "text-fg")}>
            {shownTitle}
          </span>
          {pinned ? <IconPin aria-label={t("chatx.pinned")} className="h-3 w-3 shrink-0 text-subtle" /> : null}
          {runState === "running" ? (
            <span role="img" aria-label={t("run.running")} data-run-dot="" className="h-2 w-2 shrink-0 animate-pulse rounded-full bg-primary" />
          ) : null}
          {runState === "approval" ? (
            <span data-approval-pill="" className="inline-flex shrink-0 items-center gap-1 rounded-full bg-warning-soft px-1.5 py-0.5 text-[10.5px] font-medium text-warning">
              <IconShield className="h-3 w-3" />
              {t("run.needsApproval")}
            </span>
          ) : null}
        </span>
        <span className="mt-0.5 block text-[11px] text-subtle">{runState ? t("run.running") : relativeTime(t, updatedAt)}</span>
      </button>
      <button
        ref={keys.trigger}
        type="button"
        data-action="row-menu"
        aria-haspopup="menu"
        aria-expanded={menu !== null}
        aria-label={shownTitle}
        onClick={(event) => {
          event.stopPropagation();
          keys.noteOpener(event);
          setMenu(menu ? null : menuPlace(event.currentTarget.getBoundingClientRect()));
        }}
        className={cx(
          "absolute right-1.5 top-1.5 rounded-md p-1 text-subtle hover:bg-surface-3 hover:text-fg focus:opacity-100",
          menu !== null ? "opacity-100" : "opacity-0 group-hover:opacity-100",
        )}
      >
        <IconMore className="h-4 w-4" />
      </button>
      {menu ? (
        <div
          ref={keys.menu}
          role="menu"
          data-row-menu={id}
          onClick={(event) => event.stopPropagation()}
          onKeyDown={keys.onKeyDown}
          style={menu}
          className="fixed z-40 w-[13rem] rounded-xl border border-line-strong bg-surface p-1 shadow-lift"
        >
          <button type="button" role="menuitem" data-menu="rename" className={cx(menuItem, "text-fg")} onClick={use(() => openDialog({ kind: "rename", id, title }))}>
            {t("common.rename")}
          </button>
          <button type="button" role="menuitem" data-menu="pin" className={cx(menuItem, "text-fg")} onClick={use(() => void togglePin(id))}>
            {t(pinned ? "chatx.unpin" : "chatx.pin")}
          </button>
          {mode === "chat" ? (
            <>
              <button type="button" role="menuitem" data-menu="export-md" className={cx(menuItem, "text-fg")} onClick={use(() => void exportConversation(id, "md"))}>
                {t("chatx.exportMd")}
              </button>
              <button type="button" role="menuitem" data-menu="export-json" className={cx(menuItem, "text-fg")} onClick={use(() => void exportConversation(id, "json"))}>
                {t("chatx.exportJson")}
              </button>
            </>
          ) : null}
          <button type="button" role="menuitem" data-menu="delete" className={cx(menuItem, "text-danger")} onClick={use(() => openDialog({ kind: "delete", id, title }))}>
            {t("common.delete")}
          </button>
        </div>
      ) : null}
    </div>
  );
}
