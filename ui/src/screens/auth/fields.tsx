// The e-mail and new-password fields of the account forms.

import type { ChangeEvent } from "react";

import { useT } from "../../i18n/useT";
import { PasswordField, TextField } from "../components/fields";

interface FieldProps {
  value: string;
  error?: string;
  errorRoom?: string;
  onChange: (event: ChangeEvent<HTMLInputElement>) => void;
}

/** The address of an account, focused first. */
export function EmailField({ maxLength, ...props }: FieldProps & { maxLength?: number }) {
  const t = useT();
  return (
    <TextField
      label={t("auth.email")}
      name="email"
      type="email"
      autoComplete="email"
      autoFocus
      maxLength={maxLength}
      {...props}
    />
  );
}

/** A password the user chooses: at most 200 characters, shown on request. */
export function NewPasswordField({
  label,
  name,
  hint,
  ...props
}: FieldProps & { label: string; name: string; hint?: string }) {
  const t = useT();
  return (
    <PasswordField
      label={label}
      name={name}
      autoComplete="new-password"
      maxLength={200}
      hint={hint}
      showLabel={t("auth.showPassword")}
      hideLabel={t("auth.hidePassword")}
      {...props}
    />
  );
}

/** The user's present password, asked to confirm a change; shown on request. */
export function CurrentPasswordField({ label, name, ...props }: FieldProps & { label: string; name: string }) {
  const t = useT();
  return (
    <PasswordField
      label={label}
      name={name}
      autoComplete="current-password"
      showLabel={t("auth.showPassword")}
      hideLabel={t("auth.hidePassword")}
      {...props}
    />
  );
}
