// The page's own title bar: brand, the shown session's header, the context
// meter, the update pill's place and the three window buttons. It drags the
// window and maximises it on a double click.

import { useStore } from "zustand";

import { changeSettings } from "../../engine/settings";
import { appStore } from "../../engine/store";
import { onTitleBarMouseDown, windowControls } from "../../engine/window";
import { formatNumber } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { IconBranch, IconFolder, IconPanelRight, IconSidebar } from "../components/icons";
import { LogoTile } from "../components/LogoTile";
import { PersonaAvatar } from "../components/bits";
import { collapseSidebar, panelGaveWay, toggleSidePanel, useSidebarRail, useSidePanel } from "../sidebar/sidebarRail";
import { UpdatePill } from "../update/UpdatePill";
import { contextFigures } from "./contextMeter";
import { useWindowState } from "./useWindowState";

/** Sets members of the stored settings. */
export type SettingsPatcher = (patch: { sidebarCollapsed?: boolean; panelOpen?: boolean }) => void;

const defaultPatcher: SettingsPatcher = (patch) => void changeSettings(patch);

export function TitleBar({ variant, onSettings = defaultPatcher }: { variant: "app" | "bare"; onSettings?: SettingsPatcher }) {
  const { maximized, focused } = useWindowState();
  const collapsed = useSidebarRail();
  const t = useT();
  return (
    <header
      data-drag-region=""
      data-titlebar={variant}
      onMouseDown={onTitleBarMouseDown}
      className={cx(
        "z-[55] flex h-10 shrink-0 items-stretch",
        variant === "bare" ? "absolute inset-x-0 top-0" : "relative",
        !focused && "window-blurred",
      )}
    >
      {variant === "bare" ? (
        <>
          <div className="flex items-center px-3.5">
            <TitleBrand />
          </div>
          <div className="flex-1" />
          <div data-update-pill-slot="" className="flex items-center">
            <UpdatePill />
          </div>
          <WindowControls maximized={maximized} />
        </>
      ) : (
        <>
          <div
            data-titlebar-strip=""
            className={cx(
              "flex shrink-0 items-center border-r border-line bg-sunken",
              collapsed ? "w-14 justify-center" : "w-[272px] justify-between pl-3.5 pr-2",
            )}
          >
            <TitleBrand name={!collapsed} />
            {collapsed ? null : (
              <button
                type="button"
                title={t("sidebar.collapse")}
                aria-label={t("sidebar.collapse")}
                data-action="collapse-sidebar"
                onClick={() => collapseSidebar(onSettings)}
                className="titlebar-dim rounded-md p-1.5 text-muted hover:bg-surface-2 hover:text-fg"
              >
                <IconSidebar className="h-4 w-4" />
              </button>
            )}
          </div>
          <div className="flex min-w-0 flex-1 items-center border-b border-line">
            <SessionHeader />
            <HeaderStatus onSettings={onSettings} />
            <div data-update-pill-slot="" className="flex items-center">
              <UpdatePill />
            </div>
            <WindowControls maximized={maximized} />
          </div>
        </>
      )}
    </header>
  );
}

export function TitleBrand({ name = true }: { name?: boolean }) {
  return (
    <span className="titlebar-dim flex items-center gap-2">
      <LogoTile size={20} />
      {name ? <span className="font-display text-[13px] font-bold text-fg">Vexlo</span> : null}
    </span>
  );
}

export function SessionHeader() {
  const t = useT();
  const title = useStore(appStore, (state) => state.session.title);
  const persona = useStore(appStore, (state) => state.session.persona ?? null);
  const mode = useStore(appStore, (state) => state.mode);
  const project = useStore(appStore, (state) => state.project);
  return (
    // In a narrow window the title and the project's chips share the room, each cut short, and never run under
    // the status beside them.
    <div className="titlebar-dim flex min-w-0 flex-1 items-center gap-2 overflow-hidden px-4">
      <h2 data-session-title="" className="min-w-[2.5rem] truncate text-[13px] font-semibold text-fg">
        {title || t("sidebar.newSession")}
      </h2>
      {mode === "chat" && persona ? (
        <span
          data-header-persona=""
          title={t("persona.active", { name: persona.name })}
          className="flex max-w-[12rem] shrink-0 items-center gap-1.5 rounded-full border border-line bg-surface-2 py-0.5 pl-0.5 pr-2 text-[12px] text-muted"
        >
          <PersonaAvatar value={persona.avatar} size={18} />
          <span className="truncate">{persona.name}</span>
        </span>
      ) : null}
      {mode === "code" && project ? (
        <>
          <span
            title={project.path}
            className="flex min-w-0 items-center gap-1 rounded-full border border-line bg-surface-2 px-2 py-0.5 text-[12px] text-muted"
          >
            <IconFolder className="h-3.5 w-3.5 shrink-0" />
            <span data-header-project="" className="max-w-[12rem] truncate">
              {project.name}
            </span>
          </span>
          <span
            title={project.branch ? t("header.branch", { branch: project.branch }) : t("header.noGit")}
            className="flex min-w-0 items-center gap-1 rounded-full border border-line bg-surface-2 px-2 py-0.5 text-muted"
          >
            <IconBranch className="h-3.5 w-3.5 shrink-0" />
            <span data-header-branch="" className="max-w-[10rem] truncate font-mono text-[11.5px]">
              {project.branch ?? t("header.noGit")}
            </span>
          </span>
        </>
      ) : null}
    </div>
  );
}

export function HeaderStatus({ onSettings = defaultPatcher }: { onSettings?: SettingsPatcher }) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const api = useStore(appStore, (state) => state.session.api);
  const mode = useStore(appStore, (state) => state.mode);
  const panelShown = useSidePanel();
  const panelOn = useStore(appStore, (state) => state.settings.panelOpen && !panelGaveWay(state, panelShown));
  const figures = contextFigures(api);
  return (
    <div className="flex shrink-0 items-center gap-2 pr-2">
      {figures ? (
        <span
          data-context={figures.percent}
          title={t("header.contextHint")}
          className="titlebar-dim flex items-center gap-2 text-[11.5px] text-muted tabular-nums"
        >
          {t("header.context", { tokens: formatNumber(lang, figures.tokens), percent: figures.percent })}
          <span className="h-1.5 w-16 overflow-hidden rounded-full bg-surface-3">
            <span
              data-context-bar=""
              className={cx("block h-full rounded-full", figures.percent > 80 ? "bg-warning" : "bg-primary")}
              style={{ width: `${Math.max(3, figures.percent)}%` }}
            />
          </span>
        </span>
      ) : null}
      {mode === "code" ? (
        <button
          type="button"
          data-action="toggle-panel"
          title={t("header.togglePanel")}
          aria-label={t("header.togglePanel")}
          aria-pressed={panelOn}
          onClick={() => toggleSidePanel(panelShown, onSettings)}
          className={cx("rounded-md p-1.5 hover:bg-surface-2", panelOn ? "text-primary-text" : "titlebar-dim text-subtle")}
        >
          <IconPanelRight className="h-4 w-4" />
        </button>
      ) : null}
    </div>
  );
}

const glyph = { width: 10, height: 10, viewBox: "0 0 10 10", fill: "none", stroke: "currentColor", strokeWidth: 1, "aria-hidden": true } as const;

export function WindowControls({ maximized }: { maximized: boolean }) {
  const t = useT();
  const maximizeLabel = maximized ? t("window.restore") : t("window.maximize");
  return (
    <div data-window-controls="" className="flex h-full shrink-0">
      <button
        type="button"
        tabIndex={-1}
        className="titlebar-btn"
        data-window="minimize"
        title={t("window.minimize")}
        aria-label={t("window.minimize")}
        onClick={windowControls.minimize}
      >
        <svg {...glyph}>
          <path d="M0 5.5h10" shapeRendering="crispEdges" />
        </svg>
      </button>
      <button
        type="button"
        tabIndex={-1}
        className="titlebar-btn"
        data-window={maximized ? "restore" : "maximize"}
        title={maximizeLabel}
        aria-label={maximizeLabel}
        onClick={windowControls.toggleMaximize}
      >
        {maximized ? (
          <svg {...glyph}>
            <rect x="0.5" y="2.5" width="7" height="7" rx="1.3" />
            <path d="M2.6 0.5h5.2a1.7 1.7 0 0 1 1.7 1.7v5.2" />
          </svg>
        ) : (
          <svg {...glyph}>
            <rect x="0.5" y="0.5" width="9" height="9" rx="1.5" />
          </svg>
        )}
      </button>
      <button
        type="button"
        tabIndex={-1}
        className="titlebar-btn close"
        data-window="close"
        title={t("window.close")}
        aria-label={t("window.close")}
        onClick={windowControls.close}
      >
        <svg {...glyph}>
          <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" shapeRendering="geometricPrecision" />
        </svg>
      </button>
    </div>
  );
}
