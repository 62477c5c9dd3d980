// Sign in with e-mail and password. The browser's own field checks stay on.

import { useId, useState, type FormEvent } from "react";

import type { AuthScreen } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { openPlans } from "../actions";
import { Notice, Spinner } from "../components/bits";
import { cx } from "../components/cx";
import { TextField } from "../components/fields";
import { IconShield } from "../components/icons";
import { BUTTON_BLOCK, INPUT_CLASS, LINK_BUTTON } from "../components/looks";
import { AuthCard, AuthHeader, ScreenLink } from "./AuthLayout";
import { signIn } from "../../engine/signIn";

export function SignInScreen({ notice }: AuthScreen) {
  const t = useT();
  const passwordId = useId();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const blank = email.trim() === "" || password === "";

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (blank || busy) return;
    setBusy(true);
    setError(null);
    const failure = await signIn(email.trim(), password);
    setBusy(false);
    if (failure === null) setPassword("");
    else setError(failure);
  }

  return (
    <div data-auth-screen="signin">
      <AuthHeader title={t("signin.title")} subtitle={t("signin.subtitle")} />
      <AuthCard>
        <form onSubmit={submit} className="space-y-4">
          {typeof notice === "string" && notice !== "" ? <Notice tone="success">{notice}</Notice> : null}
          <TextField
            label={t("signin.email")}
            name="email"
            type="email"
            autoComplete="username"
            autoFocus
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
          {/* The forgot link sits in the label's row but follows the field in tab order. */}
          <div className="relative">
            <label htmlFor={passwordId} className="mb-1 block text-[12.5px] font-medium text-fg">
              {t("signin.password")}
            </label>
            <input
              id={passwordId}
              name="password"
              type="password"
              autoComplete="current-password"
              value={password}
              onChange={(event) => setPassword(event.target.value)}
              className={cx(INPUT_CLASS, "py-2 text-[13.5px]")}
            />
            <ScreenLink to="forgot" className={cx(LINK_BUTTON, "absolute right-0 top-0")}>
              {t("signin.forgot")}
            </ScreenLink>
          </div>
          {error ? (
            <p role="alert" data-form-error="" className="text-[13px] text-danger">
              {error}
            </p>
          ) : null}
          <button type="submit" disabled={busy || blank} className={BUTTON_BLOCK}>
            {busy ? <Spinner /> : null}
            {t(busy ? "signin.submitting" : "signin.submit")}
          </button>
        </form>
        <div className="mt-5 flex flex-wrap items-center justify-between gap-2 text-[12.5px] text-muted">
          <span>
            {t("signin.noAccount")}{" "}
            <ScreenLink to="signup" className={LINK_BUTTON}>
              {t("signin.signup")}
            </ScreenLink>
          </span>
          <button type="button" className={LINK_BUTTON} onClick={openPlans}>
            {t("signin.plans")}
          </button>
        </div>
      </AuthCard>
      <p className="mt-4 flex items-start justify-center gap-2 text-[12px] leading-relaxed text-subtle">
        <IconShield className="mt-[2px] h-3.5 w-3.5 shrink-0" />
        <span>
          <strong className="font-semibold text-muted">{t("signin.privacy")}</strong> {t("signin.noTelemetry")}
        </span>
      </p>
    </div>
  );
}
