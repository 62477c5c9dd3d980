// A field for a secret value: a password field without autocomplete or spell
// check. It is left uncontrolled, so the typed value lives in the field alone
// and never in the page's markup (a controlled field mirrors its value into
// the element's value attribute); the owner hears of each change and drops
// the value by closing the field.

import type { InputHTMLAttributes } from "react";

import { cx } from "../components/cx";
import { INPUT_CLASS } from "../components/looks";

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value" | "defaultValue" | "onChange"> & {
  onValue: (value: string) => void;
};

export function SecretInput({ onValue, className, ...input }: Props) {
  return (
    <input
      {...input}
      type="password"
      autoComplete="off"
      spellCheck={false}
      onChange={(event) => onValue(event.target.value)}
      className={cx(INPUT_CLASS, "font-mono", className)}
    />
  );
}
