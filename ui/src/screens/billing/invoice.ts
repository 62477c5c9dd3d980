// The company invoice details: the form's values, their checks and the
// request body. Only the tax number's format is checked (ten digits); the
// service may still refuse the number itself.

import type { JsonObject } from "../../engine/json";
import type { Translate } from "../../i18n";
import { digitsOnly, isVknFormat } from "../../i18n/checks";
import type { BillingProfile } from "./billingData";

export interface InvoiceForm {
  companyName: string;
  taxOffice: string;
  address: string;
  vkn: string;
}

/** The fields in the order they are shown, checked and focused. */
export const INVOICE_FIELDS = ["companyName", "taxOffice", "vkn", "address"] as const;
export type InvoiceField = (typeof INVOICE_FIELDS)[number];
export type InvoiceErrors = Partial<Record<InvoiceField, string>>;

export const INVOICE_LIMITS: Record<InvoiceField, number> = { companyName: 200, taxOffice: 100, vkn: 20, address: 400 };

/** The form filled from a stored profile; the tax number always starts empty. */
export function invoiceFormOf(profile: BillingProfile | null): InvoiceForm {
  return { companyName: profile?.companyName ?? "", taxOffice: profile?.taxOffice ?? "", address: profile?.address ?? "", vkn: "" };
}

/** Every failing field's text at once. An empty tax number keeps a stored one. */
export function validateInvoice(t: Translate, form: InvoiceForm, stored: BillingProfile | null): InvoiceErrors {
  const errors: InvoiceErrors = {};
  const shortest: [InvoiceField, number][] = [
    ["companyName", 2],
    ["taxOffice", 2],
    ["address", 5],
  ];
  for (const [field, min] of shortest) if (form[field].trim().length < min) errors[field] = t("invoice.required");
  const digits = digitsOnly(form.vkn);
  const keepsStored = digits === "" && stored?.vknMasked;
  if (!keepsStored && !isVknFormat(digits)) errors.vkn = t("invoice.vknInvalid");
  return errors;
}

/** The body sent to the service: trimmed texts and the tax number's digits, left out when there are none. */
export function invoicePayload(form: InvoiceForm): JsonObject {
  const body: JsonObject = { companyName: form.companyName.trim(), taxOffice: form.taxOffice.trim(), address: form.address.trim() };
  const digits = digitsOnly(form.vkn);
  if (digits !== "") body["vkn"] = digits;
  return body;
}

/** The first field with an error, in the order of the form. */
export function firstInvoiceError(errors: InvoiceErrors): InvoiceField | null {
  return INVOICE_FIELDS.find((field) => errors[field] !== undefined) ?? null;
}
