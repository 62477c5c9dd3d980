// The title bar's update pill: shown while a release is pending or a download
// runs; a click opens the update dialog.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { openUpdateDialog } from "../../engine/updateClient";
import { downloadPercent, isInstallBusy } from "../../engine/updateState";
import { useT } from "../../i18n/useT";
import { IconDownload } from "../components/icons";

export function UpdatePill() {
  const t = useT();
  const update = useStore(appStore, (state) => state.update);
  const busy = isInstallBusy(update);
  if (!update.info?.available && !busy) return null;
  const percent = downloadPercent(update.install.downloaded, update.install.total) ?? 0;
  return (
    <button
      type="button"
      data-update-pill={busy ? "downloading" : "available"}
      title={t("update.pillTitle", { version: update.info?.version ?? "" })}
      onClick={openUpdateDialog}
      className="mr-1.5 flex items-center gap-1.5 rounded-full border border-primary-line bg-primary-soft px-2.5 py-0.5 text-[11.5px] font-semibold text-primary-text tabular-nums hover:brightness-110"
    >
      {busy ? (
        <>
          <IconDownload className="h-3.5 w-3.5" />
          {t("update.pillDownloading", { percent })}
        </>
      ) : (
        <>
          <span aria-hidden="true" className="h-1.5 w-1.5 rounded-full bg-primary" />
          {t("update.pill")}
        </>
      )}
    </button>
  );
}
