// The stored company invoice details: save (the tax number may be left empty
// to keep the stored one) and remove.

import { useState, type FormEvent } from "react";

import { AccountApi } from "../../engine/account";
import { ApiError } from "../../engine/errors";
import { showToast } from "../../engine/toasts";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Notice, Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { BUTTON_GHOST, BUTTON_PRIMARY } from "../components/looks";
import { readBillingProfile, type BillingProfile } from "./billingData";
import { InvoiceFields } from "./InvoiceFields";
import { invoiceFormOf, invoicePayload, validateInvoice, type InvoiceErrors, type InvoiceForm } from "./invoice";

type Busy = "none" | "save" | "remove";

export function InvoiceProfileForm({ initial, onSaved }: { initial: BillingProfile | null; onSaved?: (profile: BillingProfile | null) => void }) {
  const t = useT();
  const [stored, setStored] = useState(initial);
  const [form, setForm] = useState<InvoiceForm>(() => invoiceFormOf(initial));
  const [errors, setErrors] = useState<InvoiceErrors>({});
  const [busy, setBusy] = useState<Busy>("none");

  async function save(event: FormEvent) {
    event.preventDefault();
    if (busy !== "none") return;
    const found = validateInvoice(t, form, stored);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setBusy("save");
    try {
      const profile = readBillingProfile(await AccountApi.saveBillingProfile(invoicePayload(form)));
      setStored(profile);
      setForm((current) => ({ ...current, vkn: "" }));
      onSaved?.(profile);
      showToast("success", t("invoice.saved"));
    } catch (error) {
      if (error instanceof ApiError && error.code === "invalid_vkn") setErrors({ vkn: t("invoice.vknInvalid") });
      else showToast("error", apiErrorText(error));
    } finally {
      setBusy("none");
    }
  }

  async function remove() {
    if (busy !== "none") return;
    setBusy("remove");
    try {
      await AccountApi.deleteBillingProfile();
      setStored(null);
      setForm(invoiceFormOf(null));
      setErrors({});
      onSaved?.(null);
      showToast("success", t("invoice.removed"));
    } catch (error) {
      showToast("error", apiErrorText(error));
    } finally {
      setBusy("none");
    }
  }

  return (
    <form noValidate onSubmit={save} className="space-y-4" data-form="invoice">
      {stored === null ? <Notice tone="info">{t("invoice.none")}</Notice> : null}
      <InvoiceFields
        value={form}
        existing={stored}
        errors={errors}
        onChange={(value, field) => {
          setForm(value);
          setErrors(({ [field]: _, ...rest }) => rest);
        }}
      />
      <div className="flex flex-wrap gap-2">
        <button type="submit" className={BUTTON_PRIMARY} disabled={busy !== "none"}>
          {busy === "save" ? <Spinner /> : null}
          {t("invoice.save")}
        </button>
        {stored !== null ? (
          <button type="button" className={cx(BUTTON_GHOST, "text-danger")} data-action="remove-invoice" disabled={busy !== "none"} onClick={() => void remove()}>
            {busy === "remove" ? <Spinner /> : null}
            {t("invoice.remove")}
          </button>
        ) : null}
      </div>
    </form>
  );
}
