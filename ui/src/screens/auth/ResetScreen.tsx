// Choose a new password with the link (or the bare token) from the reset e-mail.

import { useState, type FormEvent } from "react";

import { AccountApi } from "../../engine/account";
import { ApiError } from "../../engine/errors";
import type { AuthScreen } from "../../engine/store";
import { isValidPassword, tokenFromLink } from "../../i18n/checks";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Notice, Spinner } from "../components/bits";
import { TextField } from "../components/fields";
import { IconArrowLeft } from "../components/icons";
import { BUTTON_BLOCK, BUTTON_GHOST, BUTTON_SECONDARY } from "../components/looks";
import { AuthCard, AuthHeader, ScreenLink } from "./AuthLayout";
import { NewPasswordField } from "./fields";
import { showAuthScreen } from "./showAuthScreen";

type ResetField = "link" | "password" | "password2";

export function ResetScreen({ token }: AuthScreen) {
  const t = useT();
  const [link, setLink] = useState(typeof token === "string" ? token : "");
  const [password, setPassword] = useState("");
  const [password2, setPassword2] = useState("");
  // Text keys of the shown field errors, by field.
  const [errors, setErrors] = useState<Partial<Record<ResetField, string>>>({});
  const errorText = (field: ResetField) => (errors[field] ? t(errors[field]) : undefined);
  const [general, setGeneral] = useState<{ error: unknown } | null>(null);
  const [invalidLink, setInvalidLink] = useState(false);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const resetToken = tokenFromLink(link, "reset");
    const found: Partial<Record<ResetField, string>> = {};
    if (resetToken === null) found.link = "auth.resetLinkInvalid";
    if (!isValidPassword(password)) found.password = "auth.passwordShort";
    else if (password !== password2) found.password2 = "auth.mismatch";
    setErrors(found);
    setGeneral(null);
    if (resetToken === null || Object.keys(found).length > 0) return;
    setBusy(true);
    try {
      await AccountApi.reset(resetToken, password);
    } catch (error) {
      setBusy(false);
      const badLink = error instanceof ApiError && (error.code === "invalid_token" || error.code === "invalid_input");
      if (badLink) setInvalidLink(true);
      else setGeneral({ error });
      return;
    }
    setBusy(false);
    showAuthScreen({ kind: "signin", notice: t("auth.resetDone") });
  }

  return (
    <div data-auth-screen="reset">
      <AuthHeader title={t("auth.resetTitle")} subtitle={t("auth.resetSubtitle")} />
      <AuthCard>
        <form noValidate onSubmit={submit} className="space-y-4">
          {invalidLink ? (
            <Notice
              tone="error"
              action={
                <ScreenLink to="forgot" className={BUTTON_SECONDARY}>
                  {t("auth.requestNew")}
                </ScreenLink>
              }
            >
              {t("auth.resetInvalid")}
            </Notice>
          ) : null}
          {general ? <Notice tone="error">{apiErrorText(general.error)}</Notice> : null}
          <TextField
            label={t("auth.resetLink")}
            name="link"
            autoFocus
            spellCheck={false}
            autoComplete="off"
            hint={t("auth.resetLinkHint")}
            value={link}
            error={errorText("link")}
            onChange={(event) => setLink(event.target.value)}
            className="font-mono text-[12px]!"
          />
          <NewPasswordField
            label={t("auth.newPassword")}
            name="password"
            hint={t("auth.passwordHint")}
            value={password}
            error={errorText("password")}
            onChange={(event) => setPassword(event.target.value)}
          />
          <NewPasswordField
            label={t("auth.repeatPassword")}
            name="password2"
            value={password2}
            error={errorText("password2")}
            onChange={(event) => setPassword2(event.target.value)}
          />
          <button type="submit" disabled={busy} className={BUTTON_BLOCK}>
            {busy ? <Spinner /> : null}
            {t("auth.resetSubmit")}
          </button>
          <p className="text-center text-[12px] leading-relaxed text-subtle">{t("auth.browserNote")}</p>
        </form>
        <ScreenLink to="signin" className={`${BUTTON_GHOST} -ml-3.5 mt-3`}>
          <IconArrowLeft className="h-3.5 w-3.5" />
          {t("auth.backToSignIn")}
        </ScreenLink>
      </AuthCard>
    </div>
  );
}
