import { describe, expect, it } from "vitest";

import type { BillingProfile } from "./billingData";
import { invoiceFormOf, invoicePayload, validateInvoice, type InvoiceForm } from "./invoice";

const t = (key: string) => key;
const form = (fields: Partial<InvoiceForm> = {}): InvoiceForm => ({
  companyName: "Acme Ltd",
  taxOffice: "Kadıköy",
  address: "Moda Cd. 1, İstanbul",
  vkn: "1234567890",
  ...fields,
});
const stored: BillingProfile = { companyName: "Acme Ltd", taxOffice: "Kadıköy", address: "Moda Cd. 1", vknMasked: "******7890" };

describe("company invoice details", () => {
  it("checks every field at once and only the tax number's format", () => {
    const cases: [Partial<InvoiceForm>, BillingProfile | null, Record<string, string>][] = [
      [{}, null, {}],
      [{ vkn: " 123 456-7890 " }, null, {}],
      [{ vkn: "123456789" }, null, { vkn: "invoice.vknInvalid" }],
      [{ vkn: "12345678901" }, null, { vkn: "invoice.vknInvalid" }],
      [{ vkn: "" }, null, { vkn: "invoice.vknInvalid" }],
      [{ vkn: "" }, stored, {}],
      [{ vkn: "-- " }, stored, {}],
      [{ vkn: "12" }, stored, { vkn: "invoice.vknInvalid" }],
      [
        { companyName: " A ", taxOffice: "K", address: "abcd" },
        null,
        { companyName: "invoice.required", taxOffice: "invoice.required", address: "invoice.required" },
      ],
      [{ companyName: "Ab", taxOffice: "Ka", address: "abcde" }, null, {}],
    ];
    for (const [fields, profile, errors] of cases) expect(validateInvoice(t, form(fields), profile)).toEqual(errors);
  });

  it("sends trimmed texts and the tax number's digits, none when there are none", () => {
    expect(invoicePayload(form({ companyName: "  Acme Ltd ", vkn: "123 456-7890" }))).toEqual({
      companyName: "Acme Ltd",
      taxOffice: "Kadıköy",
      address: "Moda Cd. 1, İstanbul",
      vkn: "1234567890",
    });
    expect(invoicePayload(form({ vkn: " - " }))).not.toHaveProperty("vkn");
    expect(invoiceFormOf(stored)).toEqual({ companyName: "Acme Ltd", taxOffice: "Kadıköy", address: "Moda Cd. 1", vkn: "" });
    expect(invoiceFormOf(null)).toEqual({ companyName: "", taxOffice: "", address: "", vkn: "" });
  });
});
