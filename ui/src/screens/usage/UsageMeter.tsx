// The weekly usage meter for the store's usage record, shared by the usage
// tab and the usage dialog. Without a record it waits with a spinner, or,
// when the first request for one failed, offers to ask again.

import { useEffect, useState } from "react";
import { useStore } from "zustand";

import { refreshUsage } from "../../engine/usage";
import { appStore } from "../../engine/store";
import { formatDateTime, formatNumber, formatPercent } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { LoadState, Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { useMounted } from "../components/hooks";
import { usageFigures } from "./usageFigures";

/** Asks for fresh figures when the view opens; the failure while no figures are stored, with a retry. */
export function useUsageRefresh(): { error: unknown; retry: () => void } {
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  const [round, setRound] = useState(0);
  const mounted = useMounted();
  useEffect(() => {
    void refreshUsage().then((result) => {
      if (mounted.current) setFailure(result);
    });
  }, [round, mounted]);
  return {
    error: failure?.error ?? null,
    retry: () => {
      setFailure(null);
      setRound((value) => value + 1);
    },
  };
}

export function UsageMeter({ big = false, error, onRetry }: { big?: boolean; error?: unknown; onRetry?: () => void }) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const usage = useStore(appStore, (state) => state.usage);
  const figures = usageFigures(usage);
  if (!figures) {
    if (error !== null && error !== undefined) {
      return <LoadState error={apiErrorText(error)} onRetry={onRetry} retryLabel={t("common.retry")} />;
    }
    return (
      <div data-usage-meter="loading" className="py-2 text-subtle">
        <Spinner />
      </div>
    );
  }
  const { percent, high, fill, used, limit, resetsAt } = figures;
  return (
    <div data-usage-meter="" data-high={high ? "" : undefined} className="space-y-2">
      <div className="flex items-baseline justify-between gap-3 text-[13px]">
        <span className="text-muted">{t("usageX.used", { percent: formatNumber(lang, percent) })}</span>
        <span data-usage-figure="" className={cx("tabular-nums", high ? "font-semibold text-warning" : "text-fg")}>
          {formatPercent(lang, percent)}
        </span>
      </div>
      <div
        role="progressbar"
        aria-valuenow={percent}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-label={t("usageX.title")}
        className="overflow-hidden rounded-full bg-surface-3"
        style={{ height: big ? 10 : 6 }}
      >
        <div
          data-usage-fill=""
          className={cx("h-full rounded-full transition-[width] duration-500", high ? "bg-warning" : "bg-primary")}
          style={{ width: `${fill}%` }}
        />
      </div>
      <div className="flex flex-wrap justify-between gap-x-4 gap-y-1 text-[12px] text-subtle">
        <span>{t("usageX.resets", { date: resetsAt !== null ? formatDateTime(lang, resetsAt) : "—" })}</span>
        {used !== null && limit !== null ? (
          <span className="tabular-nums">{t("usageX.detail", { used: formatNumber(lang, used), limit: formatNumber(lang, limit) })}</span>
        ) : null}
      </div>
    </div>
  );
}
