// The checkout's payment form: the method, the company invoice for a card,
// the crypto terms, the legal confirmations and the pay button.

import { Fragment, type FormEvent, type ReactNode, type RefObject } from "react";

import { useT } from "../../i18n/useT";
import type { BillingProfile } from "../billing/billingData";
import { InvoiceFields } from "../billing/InvoiceFields";
import type { InvoiceErrors, InvoiceForm } from "../billing/invoice";
import { Notice, SegmentedControl, Spinner } from "../components/bits";
import { Checkbox } from "../components/fields";
import { fillNodes } from "../components/fillNodes";
import { IconCard, IconWarning } from "../components/icons";
import { BUTTON_BLOCK } from "../components/looks";
import { LegalDocLink } from "../LegalDocLink";
import type { CheckoutFacts, PayMethod } from "./checkoutOrder";

export const CONFIRMATIONS = ["acceptPreInfo", "acceptDistanceSales", "acceptImmediateStart", "acceptCryptoTerms"] as const;
export type Confirmation = (typeof CONFIRMATIONS)[number];

export interface PaymentFormState {
  chosen: PayMethod;
  boxes: Record<Confirmation, boolean>;
  boxErrors: Partial<Record<Confirmation, string>>;
  corporate: boolean;
  invoice: InvoiceForm;
  invoiceErrors: InvoiceErrors;
}

/** The confirmations a method needs, in the order they are shown. */
export function requiredConfirmations(method: PayMethod): Confirmation[] {
  return method === "crypto" ? [...CONFIRMATIONS] : CONFIRMATIONS.filter((box) => box !== "acceptCryptoTerms");
}

const boxLabels: Record<Confirmation, [string, string | null]> = {
  acceptPreInfo: ["checkout.preInfo", "pre-contract-information"],
  acceptDistanceSales: ["checkout.distanceSales", "distance-sales"],
  acceptImmediateStart: ["checkout.immediateStart", "refunds"],
  acceptCryptoTerms: ["checkout.cryptoAccept", null],
};

/** A label with its legal document's link in place of "{doc}", or after the text. */
function withDocLink(text: string, slug: string | null): ReactNode {
  if (slug === null) return text;
  const link = <LegalDocLink slug={slug} />;
  return text.includes("{doc}") ? fillNodes(text, { doc: link }) : [text, " ", <Fragment key="doc">{link}</Fragment>];
}

export function PaymentForm({
  formRef,
  state,
  update,
  facts,
  method,
  current,
  currentName,
  priceText,
  usdText,
  profile,
  general,
  busy,
  onSubmit,
}: {
  formRef: RefObject<HTMLFormElement | null>;
  state: PaymentFormState;
  update: (change: (state: PaymentFormState) => PaymentFormState) => void;
  facts: CheckoutFacts;
  method: PayMethod;
  current: boolean;
  currentName: string;
  priceText: string;
  usdText: string;
  profile: BillingProfile | null;
  general: string | null;
  busy: boolean;
  onSubmit: (event: FormEvent) => void;
}) {
  const t = useT();
  const days = facts.periodDays;
  const terms = [
    ...(facts.purchase === "extend" ? [t("checkout.termExtend", { days })] : []),
    ...(facts.purchase === "switch" ? [t("checkout.termSwitch", { plan: currentName, days })] : []),
    t("checkout.termOneOff", { days }),
    t("checkout.termIrreversible"),
    t("checkout.termUnderpaid", { support: facts.support }),
  ];
  const tick = (box: Confirmation, value: boolean) =>
    update((s) => {
      const { [box]: _cleared, ...boxErrors } = s.boxErrors;
      return { ...s, boxes: { ...s.boxes, [box]: value }, boxErrors };
    });

  return (
    <form ref={formRef} noValidate onSubmit={onSubmit} className="space-y-4" data-form="checkout" data-method={method}>
      {current ? <p className="text-[13px] text-muted">{t("checkout.alreadyOnPlan")}</p> : null}
      {facts.cardOffered && facts.cryptoOffered ? (
        <SegmentedControl
          label={t("checkout.method")}
          value={method}
          options={[
            { v: "card", label: t("checkout.methodCard") },
            { v: "crypto", label: t("checkout.methodCrypto") },
          ]}
          onChange={(chosen) => update((s) => ({ ...s, chosen, boxErrors: {} }))}
        />
      ) : null}
      {method === "card" ? (
        <div className="space-y-3">
          <h4 className="text-[13.5px] font-semibold text-fg">{t("checkout.step1")}</h4>
          <p className="text-[12.5px] text-muted">{t("checkout.noIdentity")}</p>
          <div className="space-y-3 rounded-xl border border-line p-3.5">
            <Checkbox
              name="corporate"
              checked={state.corporate}
              onChange={(corporate) => update((s) => ({ ...s, corporate }))}
              label={t("invoice.toggle")}
              extra={<p className="ml-[26px] text-[12px] text-subtle">{t("invoice.toggleHint")}</p>}
            />
            {state.corporate ? (
              <InvoiceFields
                value={state.invoice}
                existing={profile}
                errors={state.invoiceErrors}
                onChange={(invoice, field) =>
                  update((s) => {
                    const { [field]: _cleared, ...invoiceErrors } = s.invoiceErrors;
                    return { ...s, invoice, invoiceErrors };
                  })
                }
              />
            ) : null}
          </div>
        </div>
      ) : (
        <div className="space-y-3">
          <p className="text-[13px] text-muted">{t("checkout.cryptoIntro")}</p>
          <div className="rounded-xl border border-line bg-surface-2 px-4 py-3" data-crypto-amount="">
            <div className="text-[12px] text-subtle">{t("checkout.cryptoAmount")}</div>
            <div className="font-display text-[20px] font-semibold text-fg">{usdText}</div>
            <div className="text-[12px] text-subtle">{t("checkout.cryptoAmountNote", { amount: usdText })}</div>
          </div>
          <Notice tone="warn" title={t("checkout.cryptoTermsTitle")}>
            <ul className="mt-1 space-y-1" data-crypto-terms="">
              {terms.map((term) => (
                <li key={term} className="flex gap-1.5">
                  <IconWarning className="mt-[3px] h-3.5 w-3.5 shrink-0 text-warning" />
                  <span>{term}</span>
                </li>
              ))}
            </ul>
          </Notice>
        </div>
      )}
      <div className="space-y-2.5 border-t border-line pt-4">
        <h4 className="text-[13.5px] font-semibold text-fg">{t("checkout.step2")}</h4>
        <p className="text-[12.5px] text-muted">{t("checkout.consentsNote")}</p>
        {requiredConfirmations(method).map((box) => {
          const [label, slug] = boxLabels[box];
          return (
            <Checkbox
              key={box}
              name={box}
              checked={state.boxes[box]}
              error={state.boxErrors[box]}
              onChange={(value) => tick(box, value)}
              label={withDocLink(t(label), slug)}
            />
          );
        })}
      </div>
      {general !== null ? <Notice tone="error">{general}</Notice> : null}
      <button type="submit" className={BUTTON_BLOCK} disabled={busy} data-action="pay">
        {busy ? <Spinner /> : <IconCard className="h-4 w-4" />}
        {method === "crypto" ? t("checkout.cryptoPay", { amount: usdText }) : t("checkout.pay", { price: priceText })}
      </button>
      <p className="text-center text-[12px] text-subtle">{t("checkout.handoffNote")}</p>
    </form>
  );
}
