// The general page: language, theme and the agent's reasoning; the desktop
// section; the keyboard shortcuts.

import { useStore } from "zustand";

import { changeSettings } from "../../engine/settings";
import { appStore, type Lang, type Theme } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { Card, SegmentedControl } from "../components/bits";
import { ShortcutList } from "../help/ShortcutList";
import { SettingsPageHeader, SettingsRow } from "./blocks";
import { DesktopSection } from "./DesktopSection";

/** The two languages, each named in itself. */
const languages = [
  { v: "en", label: "English" },
  { v: "tr", label: "Türkçe" },
] as const;

export function GeneralSettingsPage() {
  const t = useT();
  const settings = useStore(appStore, (state) => state.settings);
  return (
    <div className="space-y-5">
      <SettingsPageHeader title={t("settings.general")} />
      <Card dataAttr="general">
        <div>
          <SettingsRow label={t("settings.language")}>
            <SegmentedControl<Lang>
              label={t("settings.language")}
              value={settings.lang}
              options={languages}
              onChange={(lang) => void changeSettings({ lang })}
            />
          </SettingsRow>
          <SettingsRow label={t("settings.theme")}>
            <SegmentedControl<Theme>
              label={t("settings.theme")}
              value={settings.theme}
              options={[
                { v: "dark", label: t("settings.themeDark") },
                { v: "light", label: t("settings.themeLight") },
                { v: "system", label: t("settings.themeSystem") },
              ]}
              onChange={(theme) => void changeSettings({ theme })}
            />
          </SettingsRow>
          <SettingsRow label={t("settings.showThinking")}>
            <SegmentedControl<"on" | "off">
              label={t("settings.showThinking")}
              value={settings.showThinking ? "on" : "off"}
              options={[
                { v: "on", label: t("common.on") },
                { v: "off", label: t("common.off") },
              ]}
              onChange={(value) => void changeSettings({ showThinking: value === "on" })}
            />
          </SettingsRow>
        </div>
      </Card>
      <DesktopSection />
      <Card title={t("settings.shortcuts")} dataAttr="shortcuts">
        <ShortcutList />
      </Card>
    </div>
  );
}
