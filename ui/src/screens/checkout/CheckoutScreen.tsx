// The checkout of one plan: the summary, the payment method and form, then
// the following of the order once the payment page has been handed to the
// browser. A reply without an order id is an error: nothing is followed.

import { useEffect, useRef, useState, type FormEvent } from "react";
import { useStore } from "zustand";

import { AccountApi } from "../../engine/account";
import { ApiError, isNotFound } from "../../engine/errors";
import { isJsonObject, ownMember, type JsonValue } from "../../engine/json";
import { appStore, type Dialog } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { apiErrorText, openServiceLink, openSettings, openVerify } from "../actions";
import { readAccountView, readBillingOptions, type BillingOptions } from "../billing/billingData";
import { firstInvoiceError, invoiceFormOf, invoicePayload, validateInvoice } from "../billing/invoice";
import { formatUsd, planPrice } from "../billing/money";
import { loadProfile } from "../billing/PlanBillingPage";
import { usePlanList } from "../billing/usePlanList";
import { Card, Notice, Spinner } from "../components/bits";
import { useLoad } from "../components/hooks";
import { IconArrowLeft } from "../components/icons";
import { RequestLine } from "../components/RequestLine";
import { BUTTON_GHOST, BUTTON_PRIMARY } from "../components/looks";
import { WindowLayer } from "../components/WindowLayer";
import { ResendVerificationButton } from "../verify/ResendVerificationButton";
import { CheckoutProgress } from "./CheckoutProgress";
import { CheckoutSummary } from "./CheckoutSummary";
import { checkoutFacts, effectiveMethod, FALLBACK_OPTIONS, type CheckoutWaiting } from "./checkoutOrder";
import { CONFIRMATIONS, PaymentForm, requiredConfirmations, type Confirmation, type PaymentFormState } from "./PaymentForm";

const backToPlans = (): void => openSettings("plan");

/** The billing options; the fallback when the service has no such request; other failures are passed on. */
async function loadOptions(): Promise<BillingOptions> {
  try {
    return readBillingOptions(await AccountApi.billingOptions()) ?? FALLBACK_OPTIONS;
  } catch (error) {
    if (isNotFound(error)) return FALLBACK_OPTIONS;
    throw error;
  }
}

const noBoxes = (): Record<Confirmation, boolean> =>
  Object.fromEntries(CONFIRMATIONS.map((box) => [box, false])) as Record<Confirmation, boolean>;

function resumed(plan: string, resume: unknown): CheckoutWaiting | null {
  if (!isJsonObject(resume as JsonValue)) return null;
  const { orderId, method } = resume as Record<string, unknown>;
  if (typeof orderId !== "string" || orderId === "") return null;
  return {
    method: method === "crypto" ? "crypto" : "card",
    planKey: plan,
    orderId,
    url: "",
    reused: false,
    phase: "loading",
    activeUntil: null,
    stopped: false,
  };
}

function text(reply: JsonValue, name: string): string | null {
  const value = isJsonObject(reply) ? ownMember(reply, name) : undefined;
  return typeof value === "string" ? value : null;
}

/** The dialog slot's "checkout" kind: a checkout of another plan or order starts afresh. */
export function CheckoutScreen({ plan, resume }: Dialog) {
  const order = isJsonObject(resume as JsonValue) ? String((resume as Record<string, unknown>)["orderId"]) : "";
  return <Checkout key={`${String(plan)} ${order}`} plan={plan} resume={resume} />;
}

function Checkout({ plan: planValue, resume }: { plan: unknown; resume: unknown }) {
  const t = useT();
  const plan = typeof planValue === "string" ? planValue : "";
  const lang = useStore(appStore, (state) => state.settings.lang);
  const view = readAccountView(useStore(appStore, (state) => state.account));
  const storeVerified = useStore(appStore, (state) => state.emailVerified);
  const plans = usePlanList(true);
  const options = useLoad(loadOptions);
  const profile = useLoad(loadProfile);
  const formRef = useRef<HTMLFormElement | null>(null);
  const [form, setForm] = useState<PaymentFormState>(() => ({
    chosen: "card",
    boxes: noBoxes(),
    boxErrors: {},
    corporate: false,
    invoice: invoiceFormOf(null),
    invoiceErrors: {},
  }));
  const [general, setGeneral] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [waiting, setWaiting] = useState<CheckoutWaiting | null>(() => resumed(plan, resume));

  useEffect(() => {
    if (options.value) setForm((s) => ({ ...s, chosen: options.value!.card ? "card" : "crypto" }));
  }, [options.value]);
  useEffect(() => {
    const stored = profile.value;
    if (stored) setForm((s) => ({ ...s, corporate: true, invoice: invoiceFormOf(stored) }));
  }, [profile.value]);

  const reloadAll = () => {
    plans.reload();
    options.reload();
    profile.reload();
  };
  const list = plans.value ?? null;
  const entry = list?.plans.find((p) => p.key === plan) ?? null;
  const facts = checkoutFacts(plan, view, options.value ?? null, storeVerified);
  const method = effectiveMethod(form.chosen, facts);
  const current = facts.currentKey === plan;
  const planName = entry?.name ?? plan.toUpperCase();
  const price = entry && list ? planPrice(entry, lang, list.vatRatePercent) : null;
  const usdText = entry ? formatUsd(lang, entry.priceUsdCents) : "";
  const priceText = price ? (price.taxIncluded ? `${price.formatted} (${t("plans.vatIncluded")})` : price.formatted) : "";
  const storedProfile = profile.value ?? null;

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const boxErrors: PaymentFormState["boxErrors"] = {};
    for (const box of requiredConfirmations(method)) if (!form.boxes[box]) boxErrors[box] = t("auth.required");
    const invoiceErrors = method === "card" && form.corporate ? validateInvoice(t, form.invoice, storedProfile) : {};
    setForm((s) => ({ ...s, boxErrors, invoiceErrors }));
    setGeneral(null);
    const first = firstInvoiceError(invoiceErrors) ?? CONFIRMATIONS.find((box) => boxErrors[box] !== undefined) ?? null;
    if (first !== null) {
      const element = formRef.current?.elements.namedItem(first);
      if (element instanceof HTMLElement) element.focus();
      return;
    }
    setBusy(true);
    try {
      const consents = { acceptPreInfo: true, acceptDistanceSales: true, acceptImmediateStart: true };
      const reply =
        method === "card"
          ? await AccountApi.checkout(plan, consents, form.corporate ? invoicePayload(form.invoice) : undefined)
          : await AccountApi.cryptoCheckout(plan, consents);
      const orderId = text(reply, "orderId");
      if (orderId === null || orderId === "") throw new ApiError("invalid_response", 200);
      const url = text(reply, "url") ?? "";
      const opened = url !== "" && (await openServiceLink(url));
      if (!opened) setGeneral(t("checkout.openFailed"));
      const reused = method === "crypto" && isJsonObject(reply) && ownMember(reply, "reused") === true;
      setWaiting({ method, planKey: plan, orderId, url, reused, phase: "loading", activeUntil: null, stopped: false });
    } catch (error) {
      if (error instanceof ApiError && error.code === "invalid_vkn") {
        setForm((s) => ({ ...s, invoiceErrors: { ...s.invoiceErrors, vkn: t("invoice.vknInvalid") } }));
      }
      setGeneral(error instanceof ApiError && error.code === "payment_unavailable" ? t("checkout.unavailable") : apiErrorText(error));
    } finally {
      setBusy(false);
    }
  }

  let side;
  if (waiting) {
    side = (
      <CheckoutProgress
        key={waiting.orderId}
        waiting={waiting}
        setWaiting={(update) => setWaiting(update)}
        planName={planName}
        support={facts.support}
        error={general}
        onOpenFailed={() => setGeneral(t("checkout.openFailed"))}
        onRetry={() => {
          setWaiting(null);
          setGeneral(null);
          setForm((s) => ({ ...s, boxes: noBoxes(), boxErrors: {} }));
        }}
      />
    );
  } else if (!facts.verified) {
    side = (
      <div className="space-y-3" data-verify-first="">
        <Notice tone="warn">{t("checkout.verifyFirst")}</Notice>
        <div className="flex flex-wrap gap-2">
          <ResendVerificationButton />
          <button type="button" className={BUTTON_PRIMARY} data-action="verify-now" onClick={openVerify}>
            {t("account.verifyNow")}
          </button>
        </div>
      </div>
    );
  } else if (current && !facts.cryptoOffered && options.value) {
    side = <Notice tone="info">{t("checkout.alreadyOnPlan")}</Notice>;
  } else if (options.failure) {
    side = <RequestLine load={options} showLoading={false} />;
  } else if (!options.value) {
    side = <Spinner />;
  } else {
    side = (
      <PaymentForm
        formRef={formRef}
        state={form}
        update={setForm}
        facts={facts}
        method={method}
        current={current}
        currentName={view?.planName ?? facts.currentKey ?? ""}
        priceText={priceText}
        usdText={usdText}
        profile={storedProfile}
        general={general}
        busy={busy}
        onSubmit={submit}
      />
    );
  }

  return (
    <WindowLayer label={t("checkout.title", { plan: planName })} dataAttr="checkout" onClose={backToPlans}>
      <div className="mx-auto w-full max-w-[1024px] space-y-5 px-6 py-6" data-checkout-plan={plan}>
        <button type="button" className={BUTTON_GHOST} data-action="back" onClick={backToPlans}>
          <IconArrowLeft className="h-4 w-4" />
          {t("sections.plan")}
        </button>
        <header>
          <h1 className="font-display text-[24px] font-semibold tracking-tight text-fg">{t("checkout.title", { plan: planName })}</h1>
          <p className="mt-1 text-[13.5px] text-muted">{t("checkout.subtitle")}</p>
        </header>
        <RequestLine load={plans} onRetry={reloadAll} />
        {list && !entry ? <Notice tone="error">{t("apiErrors.not_found")}</Notice> : null}
        {entry && list ? (
          <div className="grid items-start gap-5 lg:grid-cols-2">
            <CheckoutSummary plan={entry} list={list} method={method} days={facts.periodDays} />
            <Card title={t(waiting ? "checkout.waitingTitle" : "checkout.method")} dataAttr="checkout-method">
              {side}
            </Card>
          </div>
        ) : null}
      </div>
    </WindowLayer>
  );
}
