// Change of the account's password: the current one and a new one.

import { useState, type FormEvent } from "react";

import { AccountApi } from "../../engine/account";
import { ApiError } from "../../engine/errors";
import { isValidPassword } from "../../i18n/checks";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { CurrentPasswordField, NewPasswordField } from "../auth/fields";
import { Notice, Spinner } from "../components/bits";
import { BUTTON_PRIMARY } from "../components/looks";

type Field = "currentPassword" | "newPassword";

export function ChangePasswordForm() {
  const t = useT();
  const [values, setValues] = useState<Record<Field, string>>({ currentPassword: "", newPassword: "" });
  const [errors, setErrors] = useState<Partial<Record<Field, string>>>({});
  const [general, setGeneral] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const [busy, setBusy] = useState(false);

  const change = (field: Field) => (event: { target: { value: string } }) => {
    setValues((current) => ({ ...current, [field]: event.target.value }));
    setErrors(({ [field]: _cleared, ...rest }) => rest);
  };

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const found: Partial<Record<Field, string>> = {};
    if (values.currentPassword === "") found.currentPassword = t("auth.passwordRequired");
    if (!isValidPassword(values.newPassword)) found.newPassword = t("auth.passwordShort");
    setErrors(found);
    setGeneral(null);
    setDone(false);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    try {
      await AccountApi.changePassword(values.currentPassword, values.newPassword);
      setDone(true);
      setValues({ currentPassword: "", newPassword: "" });
    } catch (error) {
      if (error instanceof ApiError && error.code === "invalid_credentials") setErrors({ currentPassword: t("account.wrongCurrentPassword") });
      else setGeneral(apiErrorText(error));
    } finally {
      setBusy(false);
    }
  }

  return (
    <form noValidate onSubmit={submit} className="space-y-4" data-form="change-password">
      {done ? <Notice tone="success">{t("account.passwordChanged")}</Notice> : null}
      {general !== null ? <Notice tone="error">{general}</Notice> : null}
      <div className="grid gap-3 sm:grid-cols-2">
        <CurrentPasswordField
          label={t("account.currentPassword")}
          name="currentPassword"
          value={values.currentPassword}
          error={errors.currentPassword}
          onChange={change("currentPassword")}
        />
        <NewPasswordField
          label={t("account.newPassword")}
          name="newPassword"
          hint={t("auth.passwordHint")}
          value={values.newPassword}
          error={errors.newPassword}
          onChange={change("newPassword")}
        />
      </div>
      <button type="submit" className={BUTTON_PRIMARY} disabled={busy}>
        {busy ? <Spinner /> : null}
        {t("account.changePasswordSubmit")}
      </button>
    </form>
  );
}
