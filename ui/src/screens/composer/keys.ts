// The composer's keys, in their order of precedence: the suggestion list's
// keys while it shows, then the last prompt's editor, the way to a waiting
// card, the permission mode and sending.

import type { Mode } from "../../engine/store";

export type ComposerKeyAction = "next" | "previous" | "pick" | "closeList" | "editLast" | "cycleMode" | "toCard" | "send";

export interface ComposerKey {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  /** True while an input method is composing text. */
  composing: boolean;
}

export interface ComposerKeyState {
  listShown: boolean;
  text: string;
  mode: Mode;
  runInView: boolean;
  /** An approval or question card of the shown session waits for the user. */
  cardWaiting?: boolean;
}

/** What a key press in the text box does; null leaves it to the text box. */
export function composerKeyAction(event: ComposerKey, state: ComposerKeyState): ComposerKeyAction | null {
  if (event.composing) return null;
  const enter = event.key === "Enter" && !event.shiftKey;
  const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
  if (state.listShown) {
    if (enter) return "pick";
    if (plain && event.key === "Tab") return "pick";
    if (plain && !event.shiftKey && event.key === "ArrowDown") return "next";
    if (plain && !event.shiftKey && event.key === "ArrowUp") return "previous";
    if (event.key === "Escape") return "closeList";
  }
  if (enter) return "send";
  if (!plain) return null;
  if (event.key === "ArrowUp" && !event.shiftKey && state.text.length === 0 && state.mode === "chat" && !state.runInView) {
    return "editLast";
  }
  // A waiting card is next after the text box, both ways: Shift+Tab never changes the mode under a card.
  if (event.key === "Tab" && state.cardWaiting) return "toCard";
  if (event.key === "Tab" && event.shiftKey && state.mode === "code") return "cycleMode";
  return null;
}

/** The highlighted row after moving by `step`, wrapping at both ends. */
export function moveHighlight(index: number, step: 1 | -1, rows: number): number {
  return rows === 0 ? 0 : (index + step + rows) % rows;
}
