// The signed-in window's left column: modes, new session, characters or the
// project, the session search and list (or why the list could not be had),
// the usage and the account. Collapsed, or where a narrow window leaves it no
// room (see sidebarRail), a narrow rail of icon buttons.

import { useEffect, type ComponentType, type ReactNode } from "react";
import { useStore } from "zustand";

import { currentBucket } from "../../engine/persistence/buckets";
import { listSessions, searchSessions, startNewSession, switchMode } from "../../engine/persistence/sessions";
import { signOut } from "../../engine/signIn";
import { appStore, type Mode } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { openCharacters, openPlans, openSettings } from "../actions";
import { IconButton } from "../components/bits";
import { LINK_BUTTON } from "../components/looks";
import { cx } from "../components/cx";
import { IconChat, IconClose, IconCode, IconPlus, IconSearch, IconSettings, IconSidebar, IconSignOut, IconSmile, type IconProps } from "../components/icons";
import { ProjectPicker } from "./ProjectPicker";
import { SessionGroups } from "./SessionList";
import { expandSidebar, useSidebarRail } from "./sidebarRail";
import { SidebarUsageMeter } from "./SidebarUsageMeter";

/** How long typing must pause before the sessions are searched. */
export const searchDebounceMs = 200;

const modeKeys: Record<Mode, string> = { chat: "Ctrl+1", code: "Ctrl+2" };

function RailButton({ title, active, onClick, Icon, action }: { title: string; active?: boolean; onClick: () => void; Icon: ComponentType<IconProps>; action: string }) {
  return (
    <button
      type="button"
      data-action={action}
      title={title}
      aria-label={title}
      aria-pressed={active}
      onClick={onClick}
      className={cx("rounded-lg p-2", active ? "bg-row-selected text-primary-text" : "text-muted hover:bg-row-hover hover:text-fg")}
    >
      <Icon className="h-[18px] w-[18px]" />
    </button>
  );
}

function Rail() {
  const t = useT();
  const mode = useStore(appStore, (state) => state.mode);
  const screen = useStore(appStore, (state) => state.screen);
  return (
    <aside data-sidebar="rail" className="flex w-14 shrink-0 flex-col items-center gap-1 border-r border-line bg-sunken py-2">
      <RailButton action="expand-sidebar" title={t("sidebar.expand")} Icon={IconSidebar} onClick={expandSidebar} />
      <RailButton action="new-session" title={t("sidebar.newSession")} Icon={IconPlus} onClick={startNewSession} />
      <RailButton action="mode-chat" title={t("modes.chat")} Icon={IconChat} active={mode === "chat"} onClick={() => switchMode("chat")} />
      <RailButton action="mode-code" title={t("modes.code")} Icon={IconCode} active={mode === "code"} onClick={() => switchMode("code")} />
      <RailButton action="characters" title={t("characters.title")} Icon={IconSmile} active={screen === "characters"} onClick={openCharacters} />
      <div className="flex-1" />
      <RailButton action="settings" title={t("sidebar.settings")} Icon={IconSettings} onClick={() => openSettings("general")} />
    </aside>
  );
}

function ModeTabs() {
  const t = useT();
  const mode = useStore(appStore, (state) => state.mode);
  return (
    <div role="tablist" className="mx-3 grid grid-cols-2 rounded-lg border border-line bg-surface-2 p-[2px]">
      {(["chat", "code"] as const).map((value) => (
        <button
          key={value}
          type="button"
          role="tab"
          data-mode-tab={value}
          aria-selected={mode === value}
          title={`${t(`modes.${value}Hint`)} (${modeKeys[value]})`}
          onClick={() => switchMode(value)}
          className={cx(
            "flex items-center justify-center gap-1.5 rounded-md py-1 text-[12.5px] font-medium",
            mode === value ? "bg-surface text-fg shadow-card" : "text-muted hover:text-fg",
          )}
        >
          {value === "chat" ? <IconChat className="h-3.5 w-3.5" /> : <IconCode className="h-3.5 w-3.5" />}
          {t(`modes.${value}`)}
        </button>
      ))}
    </div>
  );
}

function SessionSearch({ text, onText }: { text: string; onText: (text: string) => void }) {
  const t = useT();
  return (
    <div className="mx-3 flex items-center gap-1.5 rounded-lg border border-line bg-surface-2 px-2.5 focus-within:border-primary">
      <IconSearch className="h-3.5 w-3.5 shrink-0 text-subtle" />
      <input
        id="session-search"
        value={text}
        placeholder={t("sidebar.search")}
        aria-label={t("sidebar.search")}
        spellCheck={false}
        onChange={(event) => onText(event.target.value)}
        className="min-w-0 flex-1 bg-transparent py-1.5 text-[12.5px] text-fg outline-none placeholder:text-subtle"
      />
      {text ? (
        <button type="button" data-action="clear-search" aria-label={t("common.close")} onClick={() => onText("")} className="rounded p-0.5 text-subtle hover:text-fg">
          <IconClose className="h-3 w-3" />
        </button>
      ) : null}
    </div>
  );
}

/** The chats a search could not look into, each with the store's words, under its hits. */
function SearchUnreadNote() {
  const t = useT();
  const unread = useStore(appStore, (state) => state.searchUnread);
  if (unread.length === 0) return null;
  return (
    <div data-search-unread={unread.length} role="status" className="mx-3 mt-1.5 rounded-lg border border-warning/40 bg-warning-soft px-3 py-2 text-[12px] text-fg">
      <p className="font-medium">{t("sidebar.searchUnread", { count: unread.length })}</p>
      <ul className="mt-1 space-y-1">
        {unread.map((chat) => (
          <li key={chat.id} data-unread-chat={chat.id}>
            <span className="font-medium">{chat.title || t("sidebar.untitled")}</span>
            <span className="selectable block font-mono text-[11px] text-muted [overflow-wrap:anywhere]">{chat.error}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

/** That the store rebuilt the current bucket's chat list from its chats, its own list being damaged, missing or short of chats: told until dismissed. */
function ListRebuiltNote() {
  const t = useT();
  const rebuilt = useStore(appStore, (state) => state.listRebuilt);
  const bucket = useStore(appStore, currentBucket);
  if (rebuilt === null || rebuilt.bucket !== bucket) return null;
  const why = rebuilt.cause === "missing" ? "sidebar.rebuiltMissing" : rebuilt.cause === "incomplete" ? "sidebar.rebuiltIncomplete" : "sidebar.rebuilt";
  return (
    <div data-list-rebuilt="" data-cause={rebuilt.cause} role="status" className="mx-3 my-1 rounded-lg border border-line bg-surface-2 px-3 py-2 text-[12px] text-fg">
      <p>{t(why, { count: rebuilt.listed })}</p>
      {rebuilt.aside !== "" ? <p className="selectable mt-1 font-mono text-[11px] text-muted [overflow-wrap:anywhere]">{rebuilt.aside}</p> : null}
      {rebuilt.earlier.length > 0 ? (
        <div data-rebuilt-earlier="">
          <p className="mt-1">{t("sidebar.rebuiltEarlier")}</p>
          {rebuilt.earlier.map((name) => (
            <p key={name} className="selectable font-mono text-[11px] text-muted [overflow-wrap:anywhere]">
              {name}
            </p>
          ))}
        </div>
      ) : null}
      {rebuilt.unread > 0 ? <p className="mt-1">{t("sidebar.rebuiltUnread", { count: rebuilt.unread, folder: rebuilt.folder })}</p> : null}
      <button type="button" data-action="dismiss-rebuilt" className={cx(LINK_BUTTON, "mt-1.5")} onClick={() => appStore.setState({ listRebuilt: null })}>
        {t("common.close")}
      </button>
    </div>
  );
}

function SessionListArea() {
  const t = useT();
  const sessions = useStore(appStore, (state) => state.sessions);
  const failure = useStore(appStore, (state) => state.sessionsError);
  const hits = useStore(appStore, (state) => state.searchHits);
  const searchError = useStore(appStore, (state) => state.searchError);
  const activeId = useStore(appStore, (state) => state.session.id);
  const mode = useStore(appStore, (state) => state.mode);
  const project = useStore(appStore, (state) => state.project);
  const items = hits === null ? sessions : sessions.filter((item) => hits.includes(item.id));
  let empty: string | null = null;
  if (items.length === 0 && failure === null && !(hits !== null && searchError !== null)) {
    empty = hits !== null ? "sidebar.noResults" : mode === "code" && !project ? "sidebar.noProject" : "sidebar.noSessions";
  }
  return (
    <div data-session-list="" className="thin-scroll min-h-0 flex-1 overflow-y-auto pb-2">
      <ListRebuiltNote />
      {failure !== null ? (
        <div data-list-failed="" role="alert" className="mx-3 my-1 rounded-lg border border-danger/40 bg-danger-soft px-3 py-2 text-[12.5px] text-danger">
          <p className="font-medium">{t("sidebar.listFailed")}</p>
          <p className="selectable mt-1 font-mono text-[11.5px] [overflow-wrap:anywhere]">{failure}</p>
          <button type="button" data-action="retry-list" className={cx(LINK_BUTTON, "mt-1.5")} onClick={() => void listSessions()}>
            {t("common.retry")}
          </button>
        </div>
      ) : hits !== null && searchError !== null ? (
        <div data-search-failed="" role="alert" className="mx-3 my-1 rounded-lg border border-danger/40 bg-danger-soft px-3 py-2 text-[12.5px] text-danger">
          <p className="font-medium">{t("sidebar.searchFailed")}</p>
          <p className="selectable mt-1 font-mono text-[11.5px] [overflow-wrap:anywhere]">{searchError}</p>
        </div>
      ) : empty ? (
        <p data-list-empty={empty} className="px-4 py-2 text-[12.5px] text-subtle">
          {t(empty)}
        </p>
      ) : (
        <SessionGroups items={items} activeId={activeId} />
      )}
      {hits !== null && failure === null ? <SearchUnreadNote /> : null}
    </div>
  );
}

function AccountRow() {
  const t = useT();
  const email = useStore(appStore, (state) => state.user?.email ?? "");
  return (
    <div className="flex items-center gap-1">
      <button
        type="button"
        data-action="account"
        title={email}
        onClick={() => openSettings("account")}
        className="flex min-w-0 flex-1 items-center gap-2 rounded-lg px-1.5 py-1 text-left hover:bg-row-hover"
      >
        <span data-badge="" className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-primary-soft text-[12px] font-semibold text-primary-text">
          {email ? String.fromCodePoint(email.codePointAt(0)!).toUpperCase() : "?"}
        </span>
        <span className="min-w-0 truncate text-[12.5px] text-fg">{email}</span>
      </button>
      <button type="button" data-action="upgrade" onClick={openPlans} className="shrink-0 rounded-md px-1.5 py-1 text-[12px] font-semibold text-primary-text hover:bg-primary-soft">
        {t("sidebar.upgrade")}
      </button>
      <IconButton label={t("sidebar.settings")} title={`${t("sidebar.settings")} (Ctrl+,)`} action="settings" onClick={() => openSettings("general")}>
        <IconSettings className="h-4 w-4" />
      </IconButton>
      <IconButton label={t("sidebar.logout")} action="sign-out" onClick={() => void signOut()}>
        <IconSignOut className="h-4 w-4" />
      </IconButton>
    </div>
  );
}

function FullColumn() {
  const t = useT();
  const mode = useStore(appStore, (state) => state.mode);
  const projectKey = useStore(appStore, (state) => state.project?.key ?? null);
  const screen = useStore(appStore, (state) => state.screen);
  const text = useStore(appStore, (state) => state.searchText);
  const setText = (searchText: string) => appStore.setState({ searchText });

  useEffect(() => {
    const timer = setTimeout(() => void searchSessions(text), searchDebounceMs);
    return () => clearTimeout(timer);
  }, [text, mode, projectKey]);

  let place: ReactNode;
  if (mode === "chat") {
    place = (
      <div className="px-3">
        <button
          type="button"
          data-action="characters"
          aria-current={screen === "characters" ? "page" : undefined}
          onClick={openCharacters}
          className={cx(
            "flex w-full items-center gap-2 rounded-lg px-2.5 py-1.5 text-[13px]",
            screen === "characters" ? "bg-row-selected font-medium text-fg" : "text-muted hover:bg-row-hover hover:text-fg",
          )}
        >
          <IconSmile className="h-4 w-4" />
          {t("characters.title")}
        </button>
      </div>
    );
  } else {
    place = <ProjectPicker />;
  }

  return (
    <aside data-sidebar="full" className="flex w-[272px] shrink-0 flex-col gap-2.5 border-r border-line bg-sunken pt-3">
      <ModeTabs />
      <div className="px-3">
        <button
          type="button"
          data-action="new-session"
          title="Ctrl+N"
          onClick={startNewSession}
          className="flex w-full items-center justify-center gap-1.5 rounded-lg border border-line-strong bg-surface px-3 py-1.5 text-[13px] font-medium text-fg hover:bg-surface-2"
        >
          <IconPlus className="h-4 w-4" />
          {t("sidebar.newSession")}
        </button>
      </div>
      {place}
      <SessionSearch text={text} onText={setText} />
      <div className="px-4 pt-1 text-[11px] font-semibold uppercase tracking-wide text-subtle">{t("sidebar.sessions")}</div>
      <SessionListArea />
      <div className="space-y-2 border-t border-line px-3 py-2.5">
        <SidebarUsageMeter />
        <AccountRow />
      </div>
    </aside>
  );
}

export function Sidebar() {
  return useSidebarRail() ? <Rail /> : <FullColumn />;
}
