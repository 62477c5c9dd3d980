// Short messages in the top right corner, oldest on top. A notice stays
// until closed and hears when it was first drawn.

import { useEffect } from "react";
import { useStore } from "zustand";

import { appStore, type Toast, type ToastLevel } from "../engine/store";
import { closeToast } from "../engine/toasts";
import { cx } from "./components/cx";
import { IconClose } from "./components/icons";

const looks: Record<ToastLevel, string> = {
  error: "border-danger/40 bg-danger-soft text-danger",
  warn: "border-warning/40 bg-warning-soft text-warning",
  success: "border-primary-line bg-surface text-fg",
  info: "border-line-strong bg-surface text-fg",
};

export function ToastStack() {
  const toasts = useStore(appStore, (state) => state.toasts);
  return (
    <div aria-live="polite" className="pointer-events-none fixed right-4 top-14 z-[60] flex w-96 flex-col gap-2">
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} />
      ))}
    </div>
  );
}

function ToastItem({ toast }: { toast: Toast }) {
  const shown = toast.notice?.shown;
  useEffect(() => {
    if (!shown) return;
    // After the frame that draws it.
    const frame = requestAnimationFrame(() => shown());
    return () => cancelAnimationFrame(frame);
  }, [shown]);
  return (
    <div
      data-toast={toast.level}
      className={cx(
        "pointer-events-auto flex animate-rise items-start gap-3 rounded-xl border px-3.5 py-2.5 text-[13px] shadow-lift",
        looks[toast.level] ?? looks.info,
      )}
    >
      <span className="min-w-0 flex-1 [overflow-wrap:anywhere]">{toast.text}</span>
      {toast.action ? (
        <button type="button" className="shrink-0 font-medium underline" onClick={toast.action.run}>
          {toast.action.label}
        </button>
      ) : null}
      <button type="button" aria-label="close" className="shrink-0 opacity-60 hover:opacity-100" onClick={() => closeToast(toast.id)}>
        <IconClose className="h-3.5 w-3.5" />
      </button>
    </div>
  );
}
