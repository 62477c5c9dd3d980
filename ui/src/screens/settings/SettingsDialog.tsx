// The settings dialog: the tab navigation on the left, the page of the shown
// tab on the right, over the whole window below the title bar.

import { useEffect, useRef, type ComponentType } from "react";
import { useStore } from "zustand";

import { appStore, settingsTabFor, type Dialog } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { IconButton } from "../components/bits";
import { cx } from "../components/cx";
import { useDialogFocus, useEscapeLayer } from "../components/hooks";
import {
  IconCard,
  IconClose,
  IconDatabase,
  IconGauge,
  IconInfo,
  IconLifebuoy,
  IconPlug,
  IconShield,
  IconSliders,
  IconSparkles,
  IconUser,
  IconWrench,
  type IconProps,
} from "../components/icons";
import { AccountPage } from "../account/AccountPage";
import { PlanBillingPage } from "../billing/PlanBillingPage";
import { DataPage } from "../data/DataPage";
import { HelpPage } from "../help/HelpPage";
import { McpSettingsPage } from "../mcp/McpSettingsPage";
import { UsagePage } from "../usage/UsagePage";
import { AboutPage } from "./AboutPage";
import { DeveloperPage } from "./DeveloperPage";
import { GeneralSettingsPage } from "./GeneralSettingsPage";
import { PermissionsPage } from "./PermissionsPage";
import { PersonalizationPage } from "./PersonalizationPage";

export type SettingsTab =
  | "account"
  | "plan"
  | "usage"
  | "personalization"
  | "data"
  | "general"
  | "permissions"
  | "mcp"
  | "about"
  | "help"
  | "developer";

interface TabRow {
  id: SettingsTab;
  labelKey: string;
  Icon: ComponentType<IconProps>;
}

/** The navigation's groups and tabs, in display order. */
export const SETTINGS_GROUPS: readonly { headingKey: string; tabs: readonly TabRow[] }[] = [
  {
    headingKey: "sections.groupAccount",
    tabs: [
      { id: "account", labelKey: "sections.account", Icon: IconUser },
      { id: "plan", labelKey: "sections.plan", Icon: IconCard },
      { id: "usage", labelKey: "sections.usage", Icon: IconGauge },
      { id: "personalization", labelKey: "sections.personalization", Icon: IconSparkles },
      { id: "data", labelKey: "sections.data", Icon: IconDatabase },
    ],
  },
  {
    headingKey: "sections.groupApp",
    tabs: [
      { id: "general", labelKey: "settings.general", Icon: IconSliders },
      { id: "permissions", labelKey: "settings.permissions", Icon: IconShield },
      { id: "mcp", labelKey: "mcp.title", Icon: IconPlug },
      { id: "about", labelKey: "settings.about", Icon: IconInfo },
    ],
  },
  {
    headingKey: "sections.groupSupport",
    tabs: [
      { id: "help", labelKey: "sections.help", Icon: IconLifebuoy },
      { id: "developer", labelKey: "settings.developer", Icon: IconWrench },
    ],
  },
];

/**
 * The page of each tab. A page that another part of the page draws has its
 * line here; until it exists, its place stays empty.
 */
export const SETTINGS_PAGES: Record<SettingsTab, ComponentType | null> = {
  account: AccountPage,
  plan: PlanBillingPage,
  usage: UsagePage,
  personalization: PersonalizationPage,
  data: DataPage,
  general: GeneralSettingsPage,
  permissions: PermissionsPage,
  mcp: McpSettingsPage,
  about: AboutPage,
  help: HelpPage,
  developer: DeveloperPage,
};

const allTabs: readonly string[] = SETTINGS_GROUPS.flatMap((group) => group.tabs.map((tab) => tab.id));

/** The tab shown for a requested one: an unknown tab, or an account tab while signed out, shows general. */
export function shownSettingsTab(requested: unknown, authed: boolean): SettingsTab {
  const tab = typeof requested === "string" && allTabs.includes(requested) ? requested : "general";
  return settingsTabFor(tab, authed) as SettingsTab;
}

const close = (): void => openDialog(null);

export function SettingsDialog({ tab: requested }: Dialog) {
  const t = useT();
  const authed = useStore(appStore, (state) => state.authed);
  const tab = shownSettingsTab(requested, authed);
  const panel = useDialogFocus<HTMLDivElement>();
  const content = useRef<HTMLDivElement | null>(null);
  useEscapeLayer(close);
  useEffect(() => {
    content.current?.scrollTo({ top: 0 });
  }, [tab]);
  const Page = SETTINGS_PAGES[tab];

  return (
    <div
      ref={panel}
      role="dialog"
      aria-modal="true"
      aria-label={t("sections.title")}
      data-dialog="settings"
      data-tab={tab}
      tabIndex={-1}
      className="fixed inset-x-0 bottom-0 top-10 z-50 flex animate-fade-in bg-bg outline-none"
    >
      <nav className="thin-scroll flex w-[240px] shrink-0 flex-col overflow-y-auto border-r border-line bg-sunken px-3 py-4">
        <div className="mb-4 flex items-center justify-between pl-2">
          <h1 className="font-display text-[16px] font-bold text-fg">{t("sections.title")}</h1>
          <IconButton label={t("sections.close")} title={`${t("sections.close")} (Esc)`} action="close-settings" onClick={close}>
            <IconClose className="h-4 w-4" />
          </IconButton>
        </div>
        {SETTINGS_GROUPS.map((group) => {
          const tabs = group.tabs.filter((row) => shownSettingsTab(row.id, authed) === row.id);
          if (tabs.length === 0) return null;
          return (
            <div key={group.headingKey} className="mb-4">
              <div className="mb-1 px-2 text-[11px] font-semibold uppercase tracking-wide text-subtle">{t(group.headingKey)}</div>
              {tabs.map(({ id, labelKey, Icon }) => {
                const current = id === tab;
                return (
                  <button
                    key={id}
                    type="button"
                    data-settings-tab={id}
                    aria-current={current ? "page" : undefined}
                    onClick={() => openDialog({ kind: "settings", tab: id })}
                    className={cx(
                      "relative flex w-full items-center gap-2.5 rounded-lg px-2.5 py-1.5 text-left text-[13px]",
                      current ? "bg-row-selected font-medium text-fg" : "text-muted hover:bg-row-hover hover:text-fg",
                    )}
                  >
                    {current ? <span aria-hidden="true" className="absolute inset-y-1 left-0 w-[2px] rounded-full bg-primary" /> : null}
                    <Icon className="h-4 w-4 shrink-0" />
                    <span className="truncate">{t(labelKey)}</span>
                  </button>
                );
              })}
            </div>
          );
        })}
        {authed ? null : (
          <p data-sign-in-note="" className="mt-auto px-2 pt-4 text-[12px] leading-relaxed text-subtle">
            {t("sections.signInFirst")}
          </p>
        )}
      </nav>
      <div ref={content} className="thin-scroll min-w-0 flex-1 overflow-y-auto">
        <div key={tab} data-settings-page={tab} className="mx-auto w-full max-w-[48rem] px-8 py-8">
          {Page ? <Page /> : null}
        </div>
      </div>
    </div>
  );
}
