// The usage dialog of the /usage command and the sidebar's meter.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { openSettings } from "../actions";
import { BUTTON_PRIMARY } from "../components/looks";
import { Modal } from "../components/Modal";
import { UsageMeter, useUsageRefresh } from "./UsageMeter";
import { usageFigures } from "./usageFigures";

export function UsageDialog() {
  const t = useT();
  const figures = usageFigures(useStore(appStore, (state) => state.usage));
  const { error, retry } = useUsageRefresh();
  return (
    <Modal
      title={t("usage.title")}
      dataAttr="usage"
      onClose={() => openDialog(null)}
      footer={
        <button type="button" className={BUTTON_PRIMARY} data-action="upgrade" onClick={() => openSettings("plan")}>
          {t("sidebar.upgrade")}
        </button>
      }
    >
      <div className="space-y-3">
        <UsageMeter big error={error} onRetry={retry} />
        {figures?.planKey ? (
          <p className="text-[13px] text-muted" data-usage-plan="">
            {t("usage.plan", { plan: figures.planKey.toUpperCase() })}
          </p>
        ) : null}
        {figures?.verificationRequired ? (
          <p className="text-[13px] text-warning" data-usage-unverified="">
            {t("usage.unverified")}
          </p>
        ) : null}
      </div>
    </Modal>
  );
}
