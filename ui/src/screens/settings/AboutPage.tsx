// The about page: product, version, where the data lives, the web site, and
// the updates section.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { openServicePage } from "../actions";
import { Card } from "../components/bits";
import { IconExternal } from "../components/icons";
import { LINK_BUTTON } from "../components/looks";
import { LogoTile } from "../components/LogoTile";
import { UpdatesSection } from "../update/UpdatesSection";
import { SettingsPageHeader } from "./blocks";

export function AboutPage() {
  const t = useT();
  const env = useStore(appStore, (state) => state.env);
  const version = typeof env?.["appVersion"] === "string" ? env["appVersion"] : "?";
  return (
    <div className="space-y-5">
      <SettingsPageHeader title={t("settings.about")} />
      <Card dataAttr="about">
        <div className="flex items-start gap-4">
          <LogoTile size={48} />
          <div className="min-w-0 space-y-1">
            <div className="font-display text-[16px] font-semibold text-fg">Vexlo</div>
            <div data-version="" className="text-[13px] text-muted">
              {t("settings.version", { v: version })}
            </div>
            <p className="text-[13px] leading-relaxed text-muted">{t("settings.aboutText")}</p>
            <p className="text-[12px] text-subtle">{t("settings.dataDir")}</p>
            <button type="button" data-action="website" className={`${LINK_BUTTON} inline-flex items-center gap-1`} onClick={() => void openServicePage("/")}>
              {t("settings.website")}
              <IconExternal className="h-3.5 w-3.5" />
            </button>
          </div>
        </div>
      </Card>
      <div data-updates-slot="" className="empty:hidden rounded-2xl border border-line p-5">
        <UpdatesSection />
      </div>
    </div>
  );
}
