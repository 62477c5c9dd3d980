// A new address for the account: the service sends a confirmation link to
// it; the address changes only once that link is opened or pasted.

import { useState, type FormEvent } from "react";
import { useStore } from "zustand";

import { AccountApi } from "../../engine/account";
import { ApiError } from "../../engine/errors";
import { appStore } from "../../engine/store";
import { isValidEmail } from "../../i18n/checks";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { CurrentPasswordField } from "../auth/fields";
import { Notice, Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { TextField } from "../components/fields";
import { BUTTON_PRIMARY } from "../components/looks";

type Field = "newEmail" | "emailPassword";

export function ChangeEmailForm({ compact = false }: { compact?: boolean }) {
  const t = useT();
  const current = useStore(appStore, (state) => state.user?.email ?? "");
  const [newEmail, setNewEmail] = useState("");
  const [password, setPassword] = useState("");
  const [errors, setErrors] = useState<Partial<Record<Field, string>>>({});
  const [general, setGeneral] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const clear = (field: Field) => setErrors(({ [field]: _, ...rest }) => rest);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const address = newEmail.trim();
    const found: Partial<Record<Field, string>> = {};
    if (!isValidEmail(address)) found.newEmail = t("auth.emailInvalid");
    else if (address.toLowerCase() === current.trim().toLowerCase()) found.newEmail = t("account.sameEmail");
    if (password === "") found.emailPassword = t("auth.passwordRequired");
    setErrors(found);
    setGeneral(null);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    try {
      await AccountApi.changeEmail(address, password);
      setSentTo(address);
      setPassword("");
    } catch (error) {
      if (error instanceof ApiError && error.code === "invalid_credentials") setErrors({ emailPassword: t("apiErrors.invalid_credentials") });
      else setGeneral(apiErrorText(error));
    } finally {
      setBusy(false);
    }
  }

  return (
    <form noValidate onSubmit={submit} className={cx(compact ? "space-y-3" : "space-y-4")} data-form="change-email">
      {sentTo !== null ? <Notice tone="success">{t("account.changeEmailSent", { email: sentTo })}</Notice> : null}
      {general !== null ? <Notice tone="error">{general}</Notice> : null}
      <div className={cx("grid gap-3", !compact && "sm:grid-cols-2")}>
        <TextField
          label={t("account.newEmail")}
          name="newEmail"
          type="email"
          autoComplete="email"
          value={newEmail}
          error={errors.newEmail}
          onChange={(event) => {
            setNewEmail(event.target.value);
            clear("newEmail");
          }}
        />
        <CurrentPasswordField
          label={t("account.passwordForConfirm")}
          name="emailPassword"
          value={password}
          error={errors.emailPassword}
          onChange={(event) => {
            setPassword(event.target.value);
            clear("emailPassword");
          }}
        />
      </div>
      <button type="submit" className={BUTTON_PRIMARY} disabled={busy}>
        {busy ? <Spinner /> : null}
        {t("account.changeEmailSubmit")}
      </button>
    </form>
  );
}
