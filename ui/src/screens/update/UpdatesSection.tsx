// The updates block of the settings' About page: the running version, the
// last check, the check button and its outcome, and the download page.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { checkForUpdates, DOWNLOAD_PAGE_URL, openUpdateDialog } from "../../engine/updateClient";
import { isInstallBusy } from "../../engine/updateState";
import { SystemApi } from "../../engine/wrappers";
import { formatDateTime } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { cx } from "../components/cx";
import { IconCheckCircle, IconExternal, IconRefresh, IconWarning } from "../components/icons";
import { BUTTON_SECONDARY, LINK_BUTTON } from "../components/looks";

function CheckStatus() {
  const t = useT();
  const check = useStore(appStore, (state) => state.update.check);
  const info = useStore(appStore, (state) => state.update.info);
  const checkError = useStore(appStore, (state) => state.update.checkError);
  if (check === "upToDate") {
    return (
      <div className="flex items-center gap-1.5 text-[13px] text-success">
        <IconCheckCircle className="h-4 w-4" />
        {t("update.upToDate")}
      </div>
    );
  }
  if (check === "available" && info) {
    return (
      <div className="flex flex-wrap items-center gap-2 text-[13px] text-fg">
        <span aria-hidden="true" className="h-1.5 w-1.5 rounded-full bg-primary" />
        {t("update.available", { version: info.version ?? "" })}
        <button type="button" className={LINK_BUTTON} data-action="update-open" onClick={openUpdateDialog}>
          {t("update.view")}
        </button>
      </div>
    );
  }
  if (check === "error") {
    return (
      <div role="alert" data-update-check-error={checkError ?? "generic"} className="flex items-start gap-1.5 text-[13px] text-danger">
        <IconWarning className="mt-0.5 h-4 w-4 shrink-0" />
        {t(`update.errors.${checkError ?? "generic"}`)}
      </div>
    );
  }
  return null;
}

export function UpdatesSection() {
  const t = useT();
  const update = useStore(appStore, (state) => state.update);
  const lang = useStore(appStore, (state) => state.settings.lang);
  const checkedAt = useStore(appStore, (state) => state.settings.updateCheckedAt);
  const appVersion = useStore(appStore, (state) => state.env?.["appVersion"]);
  const checking = update.check === "checking";
  return (
    <section data-updates-section="" className="grid gap-3 rounded-xl border border-line bg-surface px-4 py-3.5">
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          <h3 className="text-[14px] font-semibold text-fg">{t("update.section")}</h3>
          <div className="text-[12.5px] text-muted">{t("settings.version", { v: typeof appVersion === "string" ? appVersion : "?" })}</div>
          <div data-update-checked-at="" className="text-[12.5px] text-muted">
            {checkedAt ? t("update.lastChecked", { when: formatDateTime(lang, checkedAt) }) : t("update.never")}
          </div>
        </div>
        <button
          type="button"
          className={BUTTON_SECONDARY}
          data-action="update-check"
          disabled={checking || isInstallBusy(update)}
          onClick={() => void checkForUpdates(true)}
        >
          <IconRefresh className={cx("h-4 w-4", checking && "animate-spin")} />
          {t(checking ? "update.checking" : "update.check")}
        </button>
      </div>
      <div data-update-status={update.check}>
        <CheckStatus />
      </div>
      <p className="text-[12px] text-subtle">{t("update.auto")}</p>
      <div>
        <button
          type="button"
          className={cx(LINK_BUTTON, "inline-flex items-center gap-1")}
          data-action="all-downloads"
          onClick={() => void SystemApi.openExternal(DOWNLOAD_PAGE_URL).catch(() => undefined)}
        >
          {t("update.allDownloads")}
          <IconExternal className="h-3.5 w-3.5" />
        </button>
      </div>
    </section>
  );
}
