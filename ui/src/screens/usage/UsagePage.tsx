// The usage tab of the settings.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { openSettings } from "../actions";
import { Card, Notice } from "../components/bits";
import { BUTTON_SECONDARY } from "../components/looks";
import { SettingsPageHeader } from "../settings/blocks";
import { UsageMeter, useUsageRefresh } from "./UsageMeter";
import { usageFigures } from "./usageFigures";

export function UsagePage() {
  const t = useT();
  const figures = usageFigures(useStore(appStore, (state) => state.usage));
  const unverified = useStore(appStore, (state) => state.emailVerified === false);
  const { error, retry } = useUsageRefresh();
  return (
    <div data-page="usage">
      <SettingsPageHeader title={t("usageX.title")} intro={t("usageX.howItWorks")} />
      <Card>
        <UsageMeter big error={error} onRetry={retry} />
        {figures?.planKey ? (
          <p className="text-[13px] text-muted" data-usage-plan="">
            {t("usageX.plan", { plan: figures.planKey.toUpperCase() })}
          </p>
        ) : null}
        {figures?.verificationRequired || unverified ? <Notice tone="warn">{t("usage.unverified")}</Notice> : null}
        <button type="button" className={BUTTON_SECONDARY} data-action="see-plans" onClick={() => openSettings("plan")}>
          {t("usageX.seePlans")}
        </button>
      </Card>
    </div>
  );
}
