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
  /**
   * The error just set right, when the form keeps its room: drawn unseen in
   * its place (unless a hint takes it), so what lies below does not move
   * under the user's pointer.
   */
  errorRoom?: ReactNode;
}

/** The error line, or with none the room of one just set right (unseen, read by no one). */
function ErrorLine({ error, errorRoom }: { error?: ReactNode; errorRoom?: ReactNode }) {
  if (error) {
    return (
      <p role="alert" data-field-error="" className="mt-1 text-[12px] text-danger">
        {error}
      </p>
    );
  }
  return errorRoom ? (
    <p aria-hidden="true" data-error-room="" className="invisible mt-1 text-[12px]">
      {errorRoom}
    </p>
  ) : null;
}

export function Field({ label, hint, error, errorRoom, children, htmlFor }: FieldText & { children?: ReactNode; htmlFor?: string }) {
  return (
    <div>
      {label ? (
        <label htmlFor={htmlFor} className="mb-1 block text-[12.5px] font-medium text-fg">
          {label}
        </label>
      ) : null}
      {children}
      {!error && hint ? <p className="mt-1 text-[12px] leading-relaxed text-subtle">{hint}</p> : <ErrorLine error={error} errorRoom={errorRoom} />}
    </div>
  );
}

export function TextField({ label, hint, error, errorRoom, className, id, ...input }: FieldText & InputHTMLAttributes<HTMLInputElement>) {
  const generated = useId();
  const inputId = id ?? generated;
  return (
    <Field label={label} hint={hint} error={error} errorRoom={errorRoom} htmlFor={inputId}>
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
  errorRoom,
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
    <Field label={label} hint={hint} error={error} errorRoom={errorRoom} htmlFor={inputId}>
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
  errorRoom,
  extra,
  disabled,
}: {
  name: string;
  label: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  error?: ReactNode;
  /** As a field's: the room of an error just set right. */
  errorRoom?: ReactNode;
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
      <ErrorLine error={error} errorRoom={errorRoom} />
    </div>
  );
}
