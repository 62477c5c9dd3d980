import { describe, expect, it } from "vitest";

import { composerKeyAction, moveHighlight, type ComposerKey, type ComposerKeyState } from "./keys";

const press = (key: string, extra: Partial<ComposerKey> = {}): ComposerKey => ({
  key,
  shiftKey: false,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  composing: false,
  ...extra,
});

const idle: ComposerKeyState = { listShown: false, text: "", mode: "code", runInView: false };
const listed: ComposerKeyState = { ...idle, listShown: true, text: "@sr" };
const chat: ComposerKeyState = { ...idle, mode: "chat" };

describe("composerKeyAction", () => {
  it.each([
    ["Down moves the highlight while the list shows", press("ArrowDown"), listed, "next"],
    ["Up moves it back", press("ArrowUp"), listed, "previous"],
    ["Tab picks", press("Tab"), listed, "pick"],
    ["Shift+Tab picks too, not the mode", press("Tab", { shiftKey: true }), listed, "pick"],
    ["Enter picks instead of sending", press("Enter"), listed, "pick"],
    ["Escape closes the list", press("Escape"), listed, "closeList"],
    ["Shift+Enter is a line break even with the list", press("Enter", { shiftKey: true }), listed, null],
    ["Enter sends", press("Enter"), idle, "send"],
    ["Ctrl+Enter sends", press("Enter", { ctrlKey: true }), idle, "send"],
    ["Shift+Enter is a line break", press("Enter", { shiftKey: true }), idle, null],
    ["Enter while an input method composes is its own", press("Enter", { composing: true }), idle, null],
    ["Escape without a list is left to the page", press("Escape"), idle, null],
    ["Shift+Tab cycles the mode in code mode", press("Tab", { shiftKey: true }), idle, "cycleMode"],
    ["Shift+Tab in chat mode is plain focus movement", press("Tab", { shiftKey: true }), chat, null],
    ["Shift+Tab with a card waiting goes to the card, never changing the mode", press("Tab", { shiftKey: true }), { ...idle, cardWaiting: true }, "toCard"],
    ["Tab with a card waiting goes to the card", press("Tab"), { ...chat, cardWaiting: true }, "toCard"],
    ["Tab with the list shown still picks, card or not", press("Tab"), { ...idle, listShown: true, cardWaiting: true }, "pick"],
    ["Up in an empty chat composer edits the last prompt", press("ArrowUp"), chat, "editLast"],
    ["not with text in it", press("ArrowUp"), { ...chat, text: "x" }, null],
    ["not while the shown session runs", press("ArrowUp"), { ...chat, runInView: true }, null],
    ["not in code mode", press("ArrowUp"), idle, null],
  ])("%s", (_name, event, state, expected) => {
    expect(composerKeyAction(event, state)).toBe(expected);
  });
});

describe("moveHighlight", () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [0, 1, 0, 0],
  ] as const)("from %i by %i of %i rows is %i", (index, step, rows, expected) => {
    expect(moveHighlight(index, step, rows)).toBe(expected);
  });
});
