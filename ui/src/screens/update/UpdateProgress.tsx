// The download's progress in the update dialog: label and percentage, a bar,
// and the sizes.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { downloadPercent, formatByteSize } from "../../engine/updateState";
import { useT } from "../../i18n/useT";

export function UpdateProgress() {
  const t = useT();
  const install = useStore(appStore, (state) => state.update.install);
  const lang = useStore(appStore, (state) => state.settings.lang);
  const percent = downloadPercent(install.downloaded, install.total);
  const done = formatByteSize(install.downloaded, lang);
  return (
    <div data-update-progress={percent ?? -1} className="grid gap-1.5">
      <div className="flex items-baseline justify-between gap-3 text-[13px]">
        <span className="text-fg">{t(install.phase === "installing" ? "update.installing" : "update.downloading")}</span>
        {percent !== null ? <span className="font-semibold tabular-nums text-fg">{percent}%</span> : null}
      </div>
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
        className="relative h-1.5 overflow-hidden rounded-full bg-surface-3"
      >
        {percent !== null ? (
          <span
            className="absolute inset-y-0 left-0 rounded-full bg-primary transition-[width] duration-150"
            style={{ width: `${Math.max(2, percent)}%` }}
          />
        ) : (
          <span className="absolute inset-y-0 left-0 w-1/3 animate-pulse rounded-full bg-primary" />
        )}
      </div>
      <div className="text-[12px] tabular-nums text-muted">
        {install.total
          ? t("update.progress", { done, total: formatByteSize(install.total, lang) })
          : t("update.progressUnknown", { done })}
      </div>
    </div>
  );
}
