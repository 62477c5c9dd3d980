// The checkout's order summary: plan, billing, period, allowance, the VAT of
// a lira price paid by card, the total and the notes.

import { useStore } from "zustand";

import { appStore } from "../../engine/store";
import { useT } from "../../i18n/useT";
import type { Plan, PlanList } from "../billing/billingData";
import { allowanceText, formatTry, formatUsd, planPrice } from "../billing/money";
import { Card } from "../components/bits";
import type { PayMethod } from "./checkoutOrder";

export function CheckoutSummary({ plan, list, method, days }: { plan: Plan; list: PlanList; method: PayMethod; days: number }) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const price = planPrice(plan, lang, list.vatRatePercent);
  const crypto = method === "crypto";
  const liraByCard = !crypto && price.currency === "TRY";
  const allowance = allowanceText(t, lang, plan, list);
  const rows: [string, string, string][] = [
    ["plan", t("checkout.plan"), plan.name],
    ["billing", t("checkout.billing"), crypto ? t("checkout.billingCrypto", { days }) : t("checkout.billingCard")],
    ["period", t("checkout.period"), t("checkout.periodValue", { days })],
  ];
  if (allowance !== null) rows.push(["weekly", t("checkout.weekly"), allowance]);
  if (liraByCard && price.breakdown) {
    rows.push(["net", t("checkout.net"), formatTry(price.breakdown.net)]);
    rows.push(["vat", t("checkout.vat", { rate: price.breakdown.ratePercent }), formatTry(price.breakdown.vat)]);
  }
  const totalLabel = crypto ? "checkout.cryptoAmount" : price.currency === "TRY" ? "checkout.totalTry" : "checkout.totalUsd";
  const total = crypto ? formatUsd(lang, plan.priceUsdCents) : price.formatted;
  const notes = [
    liraByCard ? t("checkout.tryNote") : t("checkout.usdNote"),
    ...(crypto ? [t("checkout.prepaidNote")] : [t("checkout.renewalNote", { days }), t("checkout.cancelNote")]),
    t("checkout.handoffNote"),
  ];
  return (
    <Card title={t("checkout.summary")} dataAttr="checkout-summary">
      <dl className="space-y-2 text-[13px]">
        {rows.map(([name, label, value]) => (
          <div key={name} className="flex justify-between gap-4" data-row={name}>
            <dt className="text-muted">{label}</dt>
            <dd className="text-right text-fg">{value}</dd>
          </div>
        ))}
        <div className="flex justify-between gap-4 border-t border-line pt-2" data-row="total">
          <dt className="font-medium text-fg">{t(totalLabel)}</dt>
          <dd className="font-display text-[17px] font-semibold text-fg" data-total="">
            {total}
          </dd>
        </div>
      </dl>
      <ul className="list-disc space-y-1 pl-4 text-[12px] leading-relaxed text-subtle">
        {notes.map((note) => (
          <li key={note}>{note}</li>
        ))}
      </ul>
    </Card>
  );
}
