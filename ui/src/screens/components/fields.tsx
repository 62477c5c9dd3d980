// Form fields: the labelled block, text input, text area, password with
// show/hide, and check box.

import { useId, useState, type InputHTMLAttributes, type ReactNode, type TextareaHTMLAttributes } from "react";

import { cx } from "./cx";
import { IconEye } from "./icons";
import { INPUT_CLASS } from "./looks";

interface FieldText {
  label?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
}

export function Field({ label, hint, error, children, htmlFor }: FieldText & { children?: ReactNode; htmlFor?: string }) {
  return (
    <div>
      {label ? (
        <label htmlFor={htmlFor} className="mb-1 block text-[12.5px] font-medium text-fg">
          {label}
        </label>
      ) : null}
      {children}
      {error ? (
        <p role="alert" data-field-error="" className="mt-1 text-[12px] text-danger">
          {error}
        </p>
      ) : hint ? (
        <p className="mt-1 text-[12px] leading-relaxed text-subtle">{hint}</p>
      ) : null}
    </div>
  );
}

export function TextField({ label, hint, error, className, id, ...input }: FieldText & InputHTMLAttributes<HTMLInputElement>) {
  const generated = useId();
  const inputId = id ?? generated;
  return (
    <Field label={label} hint={hint} error={error} htmlFor={inputId}>
      <input
        {...input}
        id={inputId}
        aria-invalid={error ? true : undefined}
        className={cx(INPUT_CLASS, "py-2 text-[13.5px]", error && "border-danger", className)}
      />
    </Field>
  );
}

export function TextArea({ label, hint, error, className, id, ...area }: FieldText & TextareaHTMLAttributes<HTMLTextAreaElement>) {
  const generated = useId();
  const areaId = id ?? generated;
  return (
    <Field label={label} hint={hint} error={error} htmlFor={areaId}>
      <textarea
        {...area}
        id={areaId}
        aria-invalid={error ? true : undefined}
        className={cx(INPUT_CLASS, "thin-scroll resize-y py-2 text-[13.5px] leading-relaxed", error && "border-danger", className)}
      />
    </Field>
  );
}

export function PasswordField({
  label,
  hint,
  error,
  showLabel,
  hideLabel,
  id,
  className,
  ...input
}: FieldText & { showLabel: string; hideLabel: string } & Omit<InputHTMLAttributes<HTMLInputElement>, "type">) {
  const generated = useId();
  const inputId = id ?? generated;
  const [shown, setShown] = useState(false);
  return (
    <Field label={label} hint={hint} error={error} htmlFor={inputId}>
      <div className="relative">
        <input
          {...input}
          id={inputId}
          type={shown ? "text" : "password"}
          aria-invalid={error ? true : undefined}
          className={cx(INPUT_CLASS, "py-2 pr-9 text-[13.5px]", error && "border-danger", className)}
        />
        <button
          type="button"
          title={shown ? hideLabel : showLabel}
          aria-label={shown ? hideLabel : showLabel}
          aria-pressed={shown}
          onClick={() => setShown((value) => !value)}
          className="absolute inset-y-0 right-0 flex w-9 items-center justify-center"
        >
          <IconEye className={cx("h-4 w-4", shown ? "text-primary-text" : "text-subtle")} />
        </button>
      </div>
    </Field>
  );
}

export function Checkbox({
  name,
  label,
  checked,
  onChange,
  error,
  extra,
  disabled,
}: {
  name: string;
  label: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  error?: ReactNode;
  extra?: ReactNode;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div data-check={name}>
      <div className="flex items-start gap-2.5">
        <input
          id={id}
          name={name}
          type="checkbox"
          checked={checked}
          disabled={disabled}
          aria-invalid={error ? true : undefined}
          onChange={(event) => onChange(event.target.checked)}
          className="mt-[3px] h-4 w-4 shrink-0 accent-[var(--primary-strong)]"
        />
        <label htmlFor={id} className="text-[13px] leading-relaxed text-fg">
          {label}
        </label>
      </div>
      {extra}
      {error ? (
        <p role="alert" data-field-error="" className="mt-1 text-[12px] text-danger">
          {error}
        </p>
      ) : null}
    </div>
  );
}
