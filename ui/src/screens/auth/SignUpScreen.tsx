// Create an account: e-mail, password and the confirmations; then sign in
// at once, or ask the user to confirm the address first.

import { useRef, useState, type FormEvent } from "react";

import { AccountApi } from "../../engine/account";
import { ApiError } from "../../engine/errors";
import { isJsonObject } from "../../engine/json";
import { appStore } from "../../engine/store";
import { openDialog } from "../../engine/toasts";
import { isValidEmail, isValidPassword } from "../../i18n/checks";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Notice, Spinner } from "../components/bits";
import { Checkbox } from "../components/fields";
import { fillNodes } from "../components/fillNodes";
import { BUTTON_BLOCK, LINK_BUTTON } from "../components/looks";
import { LegalDocLink } from "../LegalDocLink";
import { AuthCard, AuthHeader, ScreenLink } from "./AuthLayout";
import { EmailField, NewPasswordField } from "./fields";
import { showAuthScreen } from "./showAuthScreen";
import { signIn } from "../../engine/signIn";

/** The fields that can carry an error, in the order they are checked and focused. */
const FIELDS = ["email", "password", "acceptTerms", "ackKvkk", "confirm18"] as const;
type SignupField = (typeof FIELDS)[number];
/** Text keys of the shown field errors, by field. */
type FieldErrors = Partial<Record<SignupField, string>>;

const errorKeys: Record<SignupField, string> = {
  email: "auth.emailInvalid",
  password: "auth.passwordShort",
  acceptTerms: "auth.required",
  ackKvkk: "auth.required",
  confirm18: "auth.required",
};

interface SignupForm {
  email: string;
  password: string;
  acceptTerms: boolean;
  ackKvkk: boolean;
  confirm18: boolean;
  marketingOptIn: boolean;
}

/** The failing fields of a form, in checking order. */
function signupFailures(form: SignupForm): SignupField[] {
  const failing: SignupField[] = [];
  if (!isValidEmail(form.email)) failing.push("email");
  if (!isValidPassword(form.password)) failing.push("password");
  for (const box of ["acceptTerms", "ackKvkk", "confirm18"] as const) if (!form[box]) failing.push(box);
  return failing;
}

/** The fields named by the `issues` of a refused sign-up; other paths are ignored. */
function issueFields(error: unknown): SignupField[] | null {
  if (!(error instanceof ApiError) || error.code !== "invalid_input") return null;
  const issues = error.extra["issues"];
  if (!Array.isArray(issues)) return null;
  const named = issues.map((issue) => (isJsonObject(issue) ? issue["path"] : null));
  return FIELDS.filter((field) => named.includes(field));
}

export function SignUpScreen() {
  const t = useT();
  const formRef = useRef<HTMLFormElement | null>(null);
  const [form, setForm] = useState<SignupForm>({
    email: "",
    password: "",
    acceptTerms: false,
    ackKvkk: false,
    confirm18: false,
    marketingOptIn: false,
  });
  const [errors, setErrors] = useState<FieldErrors>({});
  // The errors of the last check keep their room once set right, until the
  // next check: the form does not move under the pointer between clicks.
  const [room, setRoom] = useState<FieldErrors>({});
  const [general, setGeneral] = useState<{ error: unknown } | null>(null);
  const [busy, setBusy] = useState(false);

  function change<K extends keyof SignupForm>(name: K, value: SignupForm[K]) {
    setForm((current) => ({ ...current, [name]: value }));
    setErrors((current) => {
      if (!(name in current)) return current;
      const next = { ...current };
      delete next[name as SignupField];
      return next;
    });
  }

  const errorsOf = (fields: readonly SignupField[]): FieldErrors =>
    Object.fromEntries(fields.map((field) => [field, errorKeys[field]]));
  const errorText = (field: SignupField) => (errors[field] ? t(errors[field]) : undefined);
  const roomText = (field: SignupField) => (room[field] ? t(room[field]) : undefined);
  const showErrors = (next: FieldErrors) => {
    setErrors(next);
    setRoom(next);
  };

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const failing = signupFailures(form);
    showErrors(errorsOf(failing));
    setGeneral(null);
    if (failing.length > 0) {
      const element = formRef.current?.elements.namedItem(failing[0]!);
      if (element instanceof HTMLElement) element.focus();
      return;
    }
    const email = form.email.trim();
    setBusy(true);
    try {
      await AccountApi.signup({
        email,
        password: form.password,
        locale: appStore.getState().settings.lang === "tr" ? "tr" : "en",
        acceptTerms: true,
        ackKvkk: true,
        confirm18: true,
        marketingOptIn: form.marketingOptIn,
      });
    } catch (error) {
      setBusy(false);
      const fields = issueFields(error);
      if (fields !== null) showErrors(errorsOf(fields));
      setGeneral({ error });
      return;
    }
    const failure = await signIn(email, form.password);
    setBusy(false);
    if (failure === null) openDialog({ kind: "verify" });
    else showAuthScreen({ kind: "checkInbox", email });
  }

  return (
    <div data-auth-screen="signup">
      <AuthHeader title={t("auth.createTitle")} subtitle={t("auth.createSubtitle")} />
      <AuthCard>
        <form ref={formRef} noValidate onSubmit={submit} className="space-y-4">
          {general ? <Notice tone="error">{apiErrorText(general.error)}</Notice> : null}
          <EmailField
            maxLength={254}
            value={form.email}
            error={errorText("email")}
            errorRoom={roomText("email")}
            onChange={(event) => change("email", event.target.value)}
          />
          <NewPasswordField
            label={t("auth.password")}
            name="password"
            hint={t("auth.passwordHint")}
            value={form.password}
            error={errorText("password")}
            errorRoom={roomText("password")}
            onChange={(event) => change("password", event.target.value)}
          />
          <fieldset className="space-y-2.5 rounded-xl border border-line px-4 pb-3.5 pt-2">
            <legend className="px-1 text-[12.5px] font-medium text-fg">{t("auth.consentsTitle")}</legend>
            <Checkbox
              name="acceptTerms"
              checked={form.acceptTerms}
              error={errorText("acceptTerms")}
              errorRoom={roomText("acceptTerms")}
              onChange={(value) => change("acceptTerms", value)}
              label={fillNodes(t("auth.acceptTerms"), {
                terms: <LegalDocLink slug="terms" />,
                acceptableUse: <LegalDocLink slug="acceptable-use" />,
              })}
            />
            <Checkbox
              name="ackKvkk"
              checked={form.ackKvkk}
              error={errorText("ackKvkk")}
              errorRoom={roomText("ackKvkk")}
              onChange={(value) => change("ackKvkk", value)}
              label={fillNodes(t("auth.ackKvkk"), { notice: <LegalDocLink slug="personal-data-notice" /> })}
            />
            <Checkbox
              name="confirm18"
              checked={form.confirm18}
              error={errorText("confirm18")}
              errorRoom={roomText("confirm18")}
              onChange={(value) => change("confirm18", value)}
              label={t("auth.confirm18")}
            />
            <Checkbox
              name="marketingOptIn"
              checked={form.marketingOptIn}
              onChange={(value) => change("marketingOptIn", value)}
              label={`${t("auth.marketing")} (${t("auth.optional")})`}
            />
          </fieldset>
          <p className="text-[12px] leading-relaxed text-subtle">{t("auth.adultsOnly")}</p>
          <button type="submit" disabled={busy} className={BUTTON_BLOCK}>
            {busy ? <Spinner /> : null}
            {t(busy ? "auth.submitting" : "auth.submitSignup")}
          </button>
        </form>
        <p className="mt-5 text-center text-[12.5px] text-muted">
          {t("auth.haveAccount")}{" "}
          <ScreenLink to="signin" className={LINK_BUTTON}>
            {t("auth.signIn")}
          </ScreenLink>
        </p>
      </AuthCard>
    </div>
  );
}
