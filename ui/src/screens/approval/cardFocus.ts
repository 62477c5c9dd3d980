// Where a newly arrived request may put the focus. It takes the focus only
// from nobody in particular: never from a field the user types in, and never
// from an open dialog, so that a key meant for them cannot approve or answer
// anything.

export interface FocusedElement {
  tagName: string;
  isContentEditable?: boolean;
}

/** True when the element takes typed text: an input, a text area, a select or anything editable. */
export function takesText(element: FocusedElement | null): boolean {
  if (element === null) return false;
  const tag = element.tagName.toUpperCase();
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || element.isContentEditable === true;
}

/** True when a new request may move the focus to its first button. */
export function mayTakeFocus(active: FocusedElement | null, dialogOpen: boolean): boolean {
  return !dialogOpen && !takesText(active);
}

/** Focuses the element when the page's focus and dialogs allow it (see `mayTakeFocus`). */
export function focusIfFree(element: HTMLElement | null, storeDialogOpen: boolean): void {
  if (!element) return;
  const dialogOpen = storeDialogOpen || document.querySelector('[aria-modal="true"]') !== null;
  if (mayTakeFocus(document.activeElement, dialogOpen)) element.focus({ preventScroll: true });
}
