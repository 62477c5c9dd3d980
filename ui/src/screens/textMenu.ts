// What the page's own text menu offers: the items for a text field or for a
// selection in readable text, moving the highlight, and where the menu goes.

import { isTextField } from "./chrome/guards";

export type MenuItemId = "cut" | "copy" | "paste" | "selectAll";

export interface MenuItem {
  id: MenuItemId;
  enabled: boolean;
}

export const MENU_ITEM_TEXTS: Record<MenuItemId, { label: string; shortcut: string }> = {
  cut: { label: "edit.cut", shortcut: "Ctrl+X" },
  copy: { label: "edit.copy", shortcut: "Ctrl+C" },
  paste: { label: "edit.paste", shortcut: "Ctrl+V" },
  selectAll: { label: "edit.selectAll", shortcut: "Ctrl+A" },
};

/** Regions whose selected text the menu copies. */
export const READABLE_SELECTOR = ".selectable, .md, pre, code, .diff-line";

/** What the items of a field depend on. */
export interface FieldFacts {
  selected: boolean;
  readOnly: boolean;
  password: boolean;
  empty: boolean;
}

export function fieldItems({ selected, readOnly, password, empty }: FieldFacts): MenuItem[] {
  return [
    { id: "cut", enabled: selected && !readOnly && !password },
    { id: "copy", enabled: selected && !password },
    { id: "paste", enabled: !readOnly },
    { id: "selectAll", enabled: !empty },
  ];
}

/** The next enabled item after `from` in `direction`, wrapping around; -1 when none is enabled. */
export function stepHighlight(items: readonly MenuItem[], from: number, direction: 1 | -1): number {
  const count = items.length;
  for (let step = 1; step <= count; step += 1) {
    const index = (((from + direction * step) % count) + count) % count;
    if (items[index]!.enabled) return index;
  }
  return -1;
}

export function firstEnabled(items: readonly MenuItem[]): number {
  return items.findIndex((item) => item.enabled);
}

/** The menu's corner: at the pointer, moved to stay 4 pixels inside the window on every side. */
export function placeMenu(
  pointer: { x: number; y: number },
  menu: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const margin = 4;
  return {
    left: Math.max(margin, Math.min(pointer.x, window.width - menu.width - margin)),
    top: Math.max(margin, Math.min(pointer.y, window.height - menu.height - margin)),
  };
}

export type TextFieldElement = HTMLInputElement | HTMLTextAreaElement;

/** The usable text field that holds `target`, or null. */
export function textFieldAt(target: EventTarget | null): TextFieldElement | null {
  if (typeof Element === "undefined" || !(target instanceof Element)) return null;
  const field = target.closest("input, textarea");
  if (!field || !isTextField(field)) return null;
  const element = field as TextFieldElement;
  return element.disabled ? null : element;
}

/**
 * Whether the field has a non-empty selection. E-mail and number inputs report
 * no selection offsets; while such a field has the focus, the document's
 * selection holds its selected text.
 */
function hasSelection(field: TextFieldElement): boolean {
  const { selectionStart: start, selectionEnd: end } = field;
  if (start !== null && end !== null) return end > start;
  return document.activeElement === field && (document.getSelection()?.toString() ?? "") !== "";
}

export function fieldFacts(field: TextFieldElement): FieldFacts {
  return {
    selected: hasSelection(field),
    readOnly: field.readOnly,
    password: field instanceof HTMLInputElement && field.type === "password",
    empty: field.value === "",
  };
}

/** The page's selected text when it is not blank and lies in (or holds) readable text; else "". */
export function readableSelectionText(): string {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return "";
  const text = selection.toString();
  if (text.trim() === "") return "";
  const common = selection.getRangeAt(0).commonAncestorContainer;
  const element = common instanceof Element ? common : common.parentElement;
  if (!element) return "";
  return element.closest(READABLE_SELECTOR) || element.querySelector(READABLE_SELECTOR) ? text : "";
}

/** Runs an item on the field (focused first), or copies the page's selection. Refusals are ignored. */
export async function runMenuItem(id: MenuItemId, field: TextFieldElement | null): Promise<void> {
  if (!field) {
    const text = document.getSelection()?.toString() ?? "";
    if (!document.execCommand("copy") && text !== "") await navigator.clipboard?.writeText(text).catch(() => {});
    return;
  }
  field.focus();
  switch (id) {
    case "selectAll":
      field.select();
      return;
    case "cut":
    case "copy":
      document.execCommand(id);
      return;
    case "paste": {
      let text = "";
      try {
        text = (await navigator.clipboard?.readText()) ?? "";
      } catch {
        return;
      }
      if (text === "") return;
      // The text goes where the menu was opened, even if the focus moved meanwhile;
      // through the editing command, so the field's undo history and change events see it.
      if (document.activeElement !== field) field.focus();
      document.execCommand("insertText", false, text);
    }
  }
}
