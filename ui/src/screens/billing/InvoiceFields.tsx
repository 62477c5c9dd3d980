// The company invoice fields, shared by the invoice profile form and the
// card checkout.

import { useT } from "../../i18n/useT";
import { TextArea, TextField } from "../components/fields";
import type { BillingProfile } from "./billingData";
import { INVOICE_LIMITS, type InvoiceErrors, type InvoiceField, type InvoiceForm } from "./invoice";

export function InvoiceFields({
  value,
  onChange,
  errors,
  existing,
}: {
  value: InvoiceForm;
  onChange: (value: InvoiceForm, field: InvoiceField) => void;
  errors: InvoiceErrors;
  existing: BillingProfile | null;
}) {
  const t = useT();
  const change = (field: InvoiceField) => (event: { target: { value: string } }) => onChange({ ...value, [field]: event.target.value }, field);
  return (
    <div className="space-y-3" data-invoice-fields="">
      <div className="grid gap-3 sm:grid-cols-2">
        <TextField
          label={t("invoice.companyName")}
          name="companyName"
          autoComplete="organization"
          maxLength={INVOICE_LIMITS.companyName}
          value={value.companyName}
          error={errors.companyName}
          onChange={change("companyName")}
        />
        <TextField
          label={t("invoice.taxOffice")}
          name="taxOffice"
          maxLength={INVOICE_LIMITS.taxOffice}
          value={value.taxOffice}
          error={errors.taxOffice}
          onChange={change("taxOffice")}
        />
        <TextField
          label={t("invoice.vkn")}
          name="vkn"
          inputMode="numeric"
          autoComplete="off"
          maxLength={INVOICE_LIMITS.vkn}
          value={value.vkn}
          error={errors.vkn}
          hint={existing?.vknMasked ? t("invoice.vknKeep", { masked: existing.vknMasked }) : t("invoice.vknHint")}
          onChange={change("vkn")}
        />
        <div className="sm:col-span-2">
          <TextArea
            label={t("invoice.address")}
            name="address"
            rows={2}
            autoComplete="street-address"
            maxLength={INVOICE_LIMITS.address}
            value={value.address}
            error={errors.address}
            hint={t("invoice.addressHint")}
            onChange={change("address")}
          />
        </div>
      </div>
      <p className="text-[12px] leading-relaxed text-subtle">{t("invoice.kvkkNote")}</p>
    </div>
  );
}
