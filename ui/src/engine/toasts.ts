// Short messages in the top right corner, and the page's one dialog slot.
// Both live in the page's store; texts arrive already translated.

import { randomId } from "./ids";
import { appStore, type AppStore, type Dialog, type Toast, type ToastLevel } from "./store";

export const toastLimit = 4;
export const toastMs = 4_500;
export const errorToastMs = 9_000;

/** The toasts with one more: the oldest that are no notices go while there are more than four. */
function withToast(toasts: Toast[], toast: Toast): Toast[] {
  let over = toasts.length + 1 - toastLimit;
  const kept = toasts.filter((shown) => over <= 0 || shown.notice !== undefined || over-- <= 0);
  return [...kept, toast];
}

/** Appends a toast to the newest three and removes it after its time. */
export function showToast(level: ToastLevel, text: string, action?: Toast["action"], store: AppStore = appStore): string {
  const toast: Toast = action ? { id: randomId("t"), level, text, action } : { id: randomId("t"), level, text };
  store.setState((state) => ({ toasts: withToast(state.toasts, toast) }));
  setTimeout(() => dismissToast(toast.id, store), level === "error" ? errorToastMs : toastMs);
  return toast.id;
}

/** Appends a toast that stays until the user closes it: news the user must not miss while the page was not yet drawn. */
export function showNotice(
  level: ToastLevel,
  text: string,
  notice: NonNullable<Toast["notice"]>,
  action?: Toast["action"],
  store: AppStore = appStore,
): string {
  const toast: Toast = action ? { id: randomId("t"), level, text, notice, action } : { id: randomId("t"), level, text, notice };
  store.setState((state) => ({ toasts: withToast(state.toasts, toast) }));
  return toast.id;
}

/** Removes the toast with that id; nothing happens when it is gone already. */
export function dismissToast(id: string, store: AppStore = appStore): void {
  const { toasts } = store.getState();
  if (toasts.some((toast) => toast.id === id)) store.setState({ toasts: toasts.filter((toast) => toast.id !== id) });
}

/** The user closed the toast: it goes, and a notice hears it. */
export function closeToast(id: string, store: AppStore = appStore): void {
  const toast = store.getState().toasts.find((shown) => shown.id === id);
  dismissToast(id, store);
  toast?.notice?.closed?.();
}

/** Stores the dialog object, or null to close it. */
export function openDialog(dialog: Dialog | null, store: AppStore = appStore): void {
  store.setState({ dialog });
}

/** The kinds of the dialog slot; each is drawn by its own component. */
export const DIALOG_KINDS = [
  "settings",
  "help",
  "usage",
  "rewind",
  "rename",
  "delete",
  "report",
  "update",
  "plans",
  "checkout",
  "verify",
  "mcpReview",
  "mcpStatus",
  "palette",
  "personaPicker",
] as const;

export type DialogKind = (typeof DIALOG_KINDS)[number];
