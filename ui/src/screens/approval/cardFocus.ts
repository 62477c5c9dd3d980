// Where a newly arrived request may put the focus. It takes the focus only
// from nobody in particular: never from a field the user types in, and never
// from an open dialog, so that a key meant for them cannot approve or answer
// anything. A field that an answered card handed the focus to counts as
// nobody's until the user types in it or leaves it.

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

/** Marks a field that holds the focus only because a card handed it on. */
const HANDED_ATTR = "data-focus-handed";

/** Notes that `element` has the focus only because a card handed it on, until it is typed in or left. */
export function noteHandedFocus(element: Element | null): void {
  if (!(element instanceof HTMLElement) || !takesText(element)) return;
  element.setAttribute(HANDED_ATTR, "");
  const taken = () => {
    element.removeAttribute(HANDED_ATTR);
    element.removeEventListener("input", taken);
    element.removeEventListener("blur", taken);
  };
  element.addEventListener("input", taken);
  element.addEventListener("blur", taken);
}

/** Focuses the element when the page's focus and dialogs allow it (see `mayTakeFocus`). */
export function focusIfFree(element: HTMLElement | null, storeDialogOpen: boolean): void {
  if (!element) return;
  const dialogOpen = storeDialogOpen || document.querySelector('[aria-modal="true"]') !== null;
  const active = document.activeElement;
  const handed = active instanceof HTMLElement && active.hasAttribute(HANDED_ATTR);
  if (mayTakeFocus(handed ? null : active, dialogOpen)) element.focus({ preventScroll: true });
}
