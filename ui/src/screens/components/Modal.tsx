// The full-window backdrop, the dialog frame and the confirmation dialog.

import { useId, type ReactNode } from "react";
import { createPortal } from "react-dom";

import { cx } from "./cx";
import { useDialogFocus, useEscapeLayer } from "./hooks";
import { IconClose } from "./icons";
import { BUTTON_BUSY, BUTTON_DANGER, BUTTON_GHOST, BUTTON_PRIMARY } from "./looks";
import { Spinner } from "./bits";

export interface ModalProps {
  title: string;
  onClose: () => void;
  children?: ReactNode;
  wide?: boolean;
  footer?: ReactNode;
  dataAttr?: string;
  description?: ReactNode;
  tone?: "danger";
}

/**
 * A full-window layer over the page. Drawn at the end of the body, so a layer
 * opened from inside another covers the whole window rather than its opener.
 * A press on the layer itself, not on what it holds, closes it. It lies under
 * the title bar unless `aboveTitleBar` (its z-index in `className` says the same).
 */
export function Backdrop({
  onClose,
  className,
  aboveTitleBar = false,
  children,
}: {
  onClose: () => void;
  className: string;
  aboveTitleBar?: boolean;
  children?: ReactNode;
}) {
  return createPortal(
    <div
      className={cx("fixed inset-0 flex animate-fade-in bg-overlay", className)}
      data-backdrop={aboveTitleBar ? "above-titlebar" : "under-titlebar"}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      {children}
    </div>,
    document.body,
  );
}

export function Modal({ title, onClose, children, wide, footer, dataAttr, description, tone }: ModalProps) {
  useEscapeLayer(onClose);
  const panel = useDialogFocus<HTMLDivElement>();
  const danger = tone === "danger";
  const headingId = useId();
  return (
    <Backdrop onClose={onClose} className="z-50 items-center justify-center p-6 pt-14 backdrop-blur-[3px]">
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        aria-describedby={description ? headingId : undefined}
        data-dialog={dataAttr}
        tabIndex={-1}
        className={cx(
          "flex max-h-[85vh] w-full animate-rise flex-col overflow-hidden rounded-2xl border bg-surface shadow-lift outline-none",
          wide ? "max-w-3xl" : "max-w-md",
          danger ? "border-danger/40" : "border-line-strong",
        )}
      >
        <div className="flex items-center justify-between gap-3 border-b border-line px-5 py-3.5">
          <h2 className={cx("font-display text-[16px] font-semibold", danger ? "text-danger" : "text-fg")}>{title}</h2>
          <button
            type="button"
            aria-label="close"
            onClick={onClose}
            className="rounded-md p-1 text-subtle hover:bg-surface-2 hover:text-fg"
          >
            <IconClose className="h-4 w-4" />
          </button>
        </div>
        <div className="thin-scroll min-h-0 flex-1 overflow-y-auto px-5 py-4">
          {description ? (
            <p id={headingId} className="mb-3 text-[13px] leading-relaxed text-muted">
              {description}
            </p>
          ) : null}
          {children}
        </div>
        {footer ? <div className="flex justify-end gap-2 border-t border-line px-5 py-3">{footer}</div> : null}
      </div>
    </Backdrop>
  );
}

export interface ModalButtonsProps {
  cancelLabel: string;
  onCancel: () => void;
  confirmLabel: string;
  onConfirm: () => void;
  /** The confirm button's data-action. */
  confirmAction?: string;
  /** Shows a spinner in the confirm button and disables it. */
  busy?: boolean;
  disabled?: boolean;
  danger?: boolean;
  /** Drawn before the confirm label while not busy. */
  icon?: ReactNode;
}

/** A dialog's footer: Cancel, then the confirming button. */
export function ModalButtons({
  cancelLabel,
  onCancel,
  confirmLabel,
  onConfirm,
  confirmAction = "confirm",
  busy = false,
  disabled = false,
  danger = false,
  icon,
}: ModalButtonsProps) {
  return (
    <>
      <button type="button" className={BUTTON_GHOST} onClick={onCancel}>
        {cancelLabel}
      </button>
      <button
        type="button"
        className={cx(danger ? BUTTON_DANGER : BUTTON_PRIMARY, BUTTON_BUSY)}
        data-action={confirmAction}
        disabled={busy || disabled}
        aria-busy={busy}
        onClick={onConfirm}
      >
        {busy ? <Spinner /> : icon}
        {confirmLabel}
      </button>
    </>
  );
}

export interface ConfirmDialogProps {
  title: string;
  body: ReactNode;
  confirmLabel: string;
  cancelLabel: string;
  onConfirm: () => void;
  onClose: () => void;
  busy?: boolean;
  danger?: boolean;
  children?: ReactNode;
  dataAttr?: string;
  /** The confirm button's data-action. */
  confirmAction?: string;
}

export function ConfirmDialog({
  title,
  body,
  confirmLabel,
  cancelLabel,
  onConfirm,
  onClose,
  busy = false,
  danger = true,
  children,
  dataAttr,
  confirmAction = "confirm",
}: ConfirmDialogProps) {
  return (
    <Modal
      title={title}
      onClose={onClose}
      dataAttr={dataAttr}
      tone={danger ? "danger" : undefined}
      footer={
        <ModalButtons
          cancelLabel={cancelLabel}
          onCancel={onClose}
          confirmLabel={confirmLabel}
          onConfirm={onConfirm}
          confirmAction={confirmAction}
          busy={busy}
          danger={danger}
        />
      }
    >
      <p className="text-[13.5px] leading-relaxed text-muted">{body}</p>
      {children}
    </Modal>
  );
}
