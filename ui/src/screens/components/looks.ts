// Class lists of the page's button and input looks.

export const BUTTON_PRIMARY =
  "inline-flex items-center justify-center gap-1.5 rounded-lg bg-btn px-3.5 py-1.5 text-[13px] font-semibold text-btn-fg hover:bg-btn-hover disabled:opacity-50";
export const BUTTON_SECONDARY =
  "inline-flex items-center justify-center gap-1.5 rounded-lg border border-line-strong bg-surface px-3.5 py-1.5 text-[13px] font-medium text-fg hover:bg-surface-2 disabled:opacity-50";
export const BUTTON_GHOST =
  "inline-flex items-center justify-center gap-1.5 rounded-lg px-3.5 py-1.5 text-[13px] font-medium text-muted hover:bg-surface-2 hover:text-fg disabled:opacity-50";
export const BUTTON_DANGER =
  "inline-flex items-center justify-center gap-1.5 rounded-lg bg-danger px-3.5 py-1.5 text-[13px] font-semibold text-white hover:opacity-90 disabled:opacity-50";
/**
 * Added to a button that shows it is at work (aria-busy) while it is off: its
 * label stays readable, where an unavailable button fades to half.
 */
export const BUTTON_BUSY = "disabled:aria-busy:cursor-progress disabled:aria-busy:opacity-80";
export const LINK_BUTTON = "text-[12.5px] font-medium text-primary-text hover:underline";
export const BUTTON_BLOCK =
  "inline-flex w-full items-center justify-center gap-2 rounded-xl bg-btn py-2.5 text-[14px] font-semibold text-btn-fg shadow-card hover:bg-btn-hover disabled:opacity-50";

export const INPUT_CLASS =
  "w-full rounded-lg border border-control bg-surface-2 px-3 py-1.5 text-[13px] text-fg outline-none placeholder:text-subtle focus:border-primary disabled:opacity-60";
