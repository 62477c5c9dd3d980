// The weekly usage at the sidebar's foot.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { formatDateTime, formatPercent } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { openVerify } from "../actions";
import { cx } from "../components/cx";
import { IconWarning } from "../components/icons";
import { usageFigures } from "../usage/usageFigures";

export function SidebarUsageMeter() {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const usage = useStore(appStore, (state) => state.usage);
  const card = usageFigures(usage);
  if (!card) return <div data-usage="loading" className="h-[70px] animate-pulse rounded-xl bg-surface-2" />;

  return (
    <div
      role="button"
      tabIndex={0}
      data-usage={card.percent}
      data-usage-high={card.high ? "" : undefined}
      onClick={() => openDialog({ kind: "usage" })}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          openDialog({ kind: "usage" });
        }
      }}
      className="cursor-default rounded-xl border border-line bg-surface-2 px-3 py-2.5 hover:border-line-strong"
    >
      <div className="flex items-center justify-between text-[12px]">
        <span className="text-muted">{t("sidebar.usage")}</span>
        <span data-usage-percent="" className={cx("tabular-nums", card.high ? "font-bold text-warning" : "text-fg")}>
          {formatPercent(lang, card.percent)}
        </span>
      </div>
      <div className="mt-1.5 h-1.5 overflow-hidden rounded-full bg-surface-3">
        <div
          data-usage-bar=""
          className={cx("h-full rounded-full transition-[width] duration-500", card.high ? "bg-warning" : "bg-primary")}
          style={{ width: `${card.fill}%` }}
        />
      </div>
      <div className="mt-1.5 flex items-center justify-between gap-2 text-[11px] text-subtle">
        <span className="truncate">{t("sidebar.resets", { date: card.resetsAt === null ? "—" : formatDateTime(lang, card.resetsAt) })}</span>
        {card.planKey ? (
          <span data-plan="" className="shrink-0 rounded bg-surface-3 px-1.5 py-0.5 text-[10px] font-semibold uppercase text-muted">
            {card.planKey}
          </span>
        ) : null}
      </div>
      {card.verificationRequired ? (
        <button
          type="button"
          data-action="verify"
          onClick={(event) => {
            event.stopPropagation();
            openVerify();
          }}
          className="mt-2 flex w-full items-start gap-1.5 text-left text-[11.5px] leading-snug text-warning hover:underline"
        >
          <IconWarning className="mt-0.5 h-3.5 w-3.5 shrink-0" />
          {t("usage.unverified")}
        </button>
      ) : null}
    </div>
  );
}
