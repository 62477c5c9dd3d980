// The plan tab: the current plan with its cancellation, the plans to buy,
// the payment history and the company invoice details. Only the plan list
// and the account overview are required; the rest degrades quietly.

import { useState } from "react";
import { useStore } from "zustand";

import { AccountApi } from "../../engine/account";
import { loadAccount } from "../../engine/accountState";
import { isNotFound } from "../../engine/errors";
import { appStore } from "../../engine/store";
import { openDialog, showToast } from "../../engine/toasts";
import { formatDate } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Badge, Card, Notice, Spinner } from "../components/bits";
import { useLoad } from "../components/hooks";
import { BUTTON_GHOST } from "../components/looks";
import { ConfirmDialog } from "../components/Modal";
import { RequestLine } from "../components/RequestLine";
import { LegalDocLink } from "../LegalDocLink";
import { SettingsPageHeader } from "../settings/blocks";
import { readAccountView, readBillingOptions, readBillingProfile, readOrders, type BillingProfile, type Order } from "./billingData";
import { InvoiceProfileForm } from "./InvoiceProfileForm";
import { isPaidPlanKey, planPrice } from "./money";
import { OrderList } from "./OrderList";
import { PlanGrid } from "./PlanGrid";
import { usePlanList } from "./usePlanList";

const statusTones: Record<string, string> = { active: "primary", past_due: "warning" };

/** The order history, or "missing" when the service has none; any other failure gives an empty list. */
async function loadOrders(): Promise<Order[] | "missing"> {
  try {
    return readOrders(await AccountApi.orders());
  } catch (error) {
    return isNotFound(error) ? "missing" : [];
  }
}

/** The stored invoice profile; none when the request fails. */
export async function loadProfile(): Promise<BillingProfile | null> {
  try {
    return readBillingProfile(await AccountApi.billingProfile());
  } catch {
    return null;
  }
}

function CurrentPlanCard({ price }: { price: string | null }) {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const view = readAccountView(useStore(appStore, (state) => state.account));
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  if (!view) return null;
  const sub = view.subscription;
  const status = sub?.status ?? "free";
  const ending = sub !== null && (sub.cancelAtPeriodEnd || sub.status === "canceled");
  const end = sub?.currentPeriodEnd ? formatDate(lang, sub.currentPeriodEnd) : "—";

  async function cancel() {
    setBusy(true);
    try {
      await AccountApi.cancelSubscription();
      showToast("success", t("plans.canceled"));
      setConfirming(false);
      await loadAccount().catch(() => undefined);
    } catch (error) {
      showToast("error", apiErrorText(error));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Card title={t("plans.current")} dataAttr="current-plan">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="space-y-1">
          <Badge tone={statusTones[status] ?? "neutral"}>{t(`plans.status.${status}`)}</Badge>
          <div className="font-display text-[22px] font-semibold text-fg" data-plan-name="">
            {view.planName ?? view.planKey ?? "—"}
          </div>
        </div>
        {price !== null ? (
          <div className="text-right">
            <span className="font-display text-[17px] font-semibold text-fg">{price}</span>{" "}
            <span className="text-[12.5px] text-muted">{t("plans.perMonth")}</span>
          </div>
        ) : null}
      </div>
      {sub !== null ? (
        <p className="text-[13px] text-muted" data-period-line="">
          {t(ending ? "plans.endsOn" : "plans.renewsOn", { date: end })}
        </p>
      ) : null}
      {ending ? <Notice tone="warn">{t("plans.cancelAtPeriodEnd", { date: end })}</Notice> : null}
      {sub !== null && !ending ? (
        <button type="button" className={BUTTON_GHOST} data-action="cancel-subscription" onClick={() => setConfirming(true)}>
          {t("plans.cancel")}
        </button>
      ) : null}
      {confirming ? (
        <ConfirmDialog
          title={t("plans.cancelTitle")}
          body={t("plans.cancelBody", { plan: view.planName ?? view.planKey ?? "", date: end })}
          confirmLabel={t("plans.cancelConfirm")}
          cancelLabel={t("common.cancel")}
          busy={busy}
          dataAttr="cancel-subscription"
          onConfirm={() => void cancel()}
          onClose={() => setConfirming(false)}
        />
      ) : null}
    </Card>
  );
}

export function PlanBillingPage() {
  const t = useT();
  const lang = useStore(appStore, (state) => state.settings.lang);
  const currentKey = readAccountView(useStore(appStore, (state) => state.account))?.planKey ?? null;
  const plans = usePlanList(true);
  const options = useLoad(async () => readBillingOptions(await AccountApi.billingOptions()));
  const orders = useLoad(loadOrders);
  const profile = useLoad(loadProfile);

  const retry = () => {
    plans.reload();
    options.reload();
    orders.reload();
    profile.reload();
  };
  const list = plans.value ?? null;
  const currentPlan = list?.plans.find((plan) => plan.key === currentKey);
  const price = list && currentPlan && isPaidPlanKey(currentPlan.key) ? planPrice(currentPlan, lang, list.vatRatePercent).formatted : null;

  return (
    <div className="space-y-5" data-page="plan">
      <div>
        <SettingsPageHeader title={t("sections.plan")} intro={t("plans.subtitle")} />
        <RequestLine load={plans} onRetry={retry} />
      </div>
      <CurrentPlanCard price={price} />
      {list ? (
        <div className="space-y-3">
          <PlanGrid
            data={list}
            currentKey={currentKey}
            options={options.value ?? null}
            onChoose={(plan) => openDialog({ kind: "checkout", plan })}
          />
          <div className="space-y-1 text-[12px] leading-relaxed text-subtle">
            <p>{t("plans.taxNote")}</p>
            <p>{t("plans.renewalNote")}</p>
            <p>{t("plans.resetsNote")}</p>
          </div>
          <div className="flex flex-wrap gap-x-4 gap-y-1 text-[12.5px]">
            <LegalDocLink slug="pre-contract-information" />
            <LegalDocLink slug="distance-sales" />
            <LegalDocLink slug="refunds" />
          </div>
        </div>
      ) : null}
      <Card title={t("plans.orders")} dataAttr="orders">
        <OrderList orders={orders.value === "missing" ? [] : (orders.value ?? null)} missing={orders.value === "missing"} />
      </Card>
      <Card title={t("invoice.title")} dataAttr="invoice">
        <p className="text-[13px] text-muted">{t("invoice.intro")}</p>
        {profile.loading ? <Spinner /> : <InvoiceProfileForm initial={profile.value ?? null} onSaved={profile.set} />}
      </Card>
    </div>
  );
}
