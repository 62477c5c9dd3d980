// Ask for a password reset link by e-mail.

import { useState, type FormEvent } from "react";

import { AccountApi } from "../../engine/account";
import { isValidEmail } from "../../i18n/checks";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Notice, Spinner } from "../components/bits";
import { IconArrowLeft } from "../components/icons";
import { BUTTON_BLOCK, BUTTON_GHOST, LINK_BUTTON } from "../components/looks";
import { AuthCard, AuthHeader, ScreenLink } from "./AuthLayout";
import { EmailField } from "./fields";

export function ForgotScreen() {
  const t = useT();
  const [email, setEmail] = useState("");
  const [invalid, setInvalid] = useState(false);
  const [general, setGeneral] = useState<{ error: unknown } | null>(null);
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setGeneral(null);
    if (!isValidEmail(email)) {
      setInvalid(true);
      return;
    }
    setBusy(true);
    try {
      await AccountApi.forgot(email.trim());
      setSent(true);
    } catch (error) {
      setGeneral({ error });
    } finally {
      setBusy(false);
    }
  }

  return (
    <div data-auth-screen="forgot">
      <AuthHeader title={t("auth.forgotTitle")} subtitle={t("auth.forgotSubtitle")} />
      <AuthCard>
        {sent ? (
          <Notice tone="success">{t("auth.forgotDone")}</Notice>
        ) : (
          <form noValidate onSubmit={submit} className="space-y-4">
            {general ? <Notice tone="error">{apiErrorText(general.error)}</Notice> : null}
            <EmailField
              value={email}
              error={invalid ? t("auth.emailInvalid") : undefined}
              onChange={(event) => {
                setEmail(event.target.value);
                setInvalid(false);
              }}
            />
            <button type="submit" disabled={busy} className={BUTTON_BLOCK}>
              {busy ? <Spinner /> : null}
              {t("auth.forgotSubmit")}
            </button>
          </form>
        )}
        <div className="mt-5 flex items-center justify-between gap-2">
          <ScreenLink to="signin" className={`${BUTTON_GHOST} -ml-3.5`}>
            <IconArrowLeft className="h-3.5 w-3.5" />
            {t("auth.backToSignIn")}
          </ScreenLink>
          <ScreenLink to="reset" className={LINK_BUTTON}>
            {t("auth.haveLink")}
          </ScreenLink>
        </div>
      </AuthCard>
    </div>
  );
}
