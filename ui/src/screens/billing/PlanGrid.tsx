// The plan cards: price, allowance against Pro and, where the plan can be
// bought, its button. The first paid plan above the current allowance is the
// recommended one.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { Badge } from "../components/bits";
import { cx } from "../components/cx";
import { IconGauge } from "../components/icons";
import { BUTTON_PRIMARY, BUTTON_SECONDARY } from "../components/looks";
import type { BillingOptions, PlanList } from "./billingData";
import { allowanceText, isPaidPlanKey, planPrice } from "./money";

export function PlanGrid({
  data,
  currentKey,
  options,
  onChoose,
}: {
  data: PlanList;
  currentKey: string | null;
  options: BillingOptions | null;
  onChoose?: (key: string) => void;
}) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const currentLimit = data.plans.find((plan) => plan.key === currentKey)?.weeklyCreditLimit ?? 0;
  const recommended = data.plans.find((plan) => isPaidPlanKey(plan.key) && plan.weeklyCreditLimit > currentLimit)?.key;

  return (
    <div className="grid gap-3 md:grid-cols-2" data-plan-grid="">
      {data.plans.map((plan) => {
        const current = plan.key === currentKey;
        const paid = isPaidPlanKey(plan.key);
        const price = planPrice(plan, lang, data.vatRatePercent);
        const allowance = allowanceText(t, lang, plan, data);
        const canChoose = onChoose !== undefined && paid && (!current || options?.crypto === true);
        return (
          <div
            key={plan.key}
            data-plan={plan.key}
            data-current={current ? "" : undefined}
            className={cx(
              "flex flex-col gap-3 rounded-2xl border bg-surface/70 p-4 shadow-card",
              current ? "border-primary ring-1 ring-primary/40" : "border-line",
            )}
          >
            <div className="flex items-center justify-between gap-2">
              <h3 className="font-display text-[17px] font-semibold text-fg">{plan.name}</h3>
              {current ? <Badge tone="primary">{t("plans.yourPlan")}</Badge> : null}
            </div>
            {paid || plan.priceUsdCents > 0 ? (
              <div>
                <div className="flex items-baseline gap-1.5">
                  <span data-price="" className="font-display text-[22px] font-semibold text-fg">
                    {price.formatted}
                  </span>
                  <span className="text-[12.5px] text-muted">{t("plans.perMonth")}</span>
                </div>
                <div className="text-[12px] text-subtle" data-tax="">
                  {t(price.taxIncluded ? "plans.vatIncluded" : "plans.taxesMayApply")}
                </div>
              </div>
            ) : (
              <div data-price="" className="font-display text-[22px] font-semibold text-fg">
                {t("plans.free")}
              </div>
            )}
            {allowance !== null ? (
              <p data-allowance="" className="flex items-center gap-1.5 text-[13px] text-muted">
                <IconGauge className="h-3.5 w-3.5 shrink-0" />
                {allowance}
              </p>
            ) : null}
            {canChoose ? (
              <button
                type="button"
                data-choose={plan.key}
                onClick={() => onChoose(plan.key)}
                className={cx("mt-auto", plan.key === recommended && !current ? BUTTON_PRIMARY : BUTTON_SECONDARY)}
              >
                {current ? t("plans.extend") : t("plans.choose", { plan: plan.name })}
              </button>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
