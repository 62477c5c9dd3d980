import { describe, expect, it } from "vitest";

import { mayTakeFocus } from "./cardFocus";

describe("mayTakeFocus", () => {
  it.each([
    ["nothing focused", null, false, true],
    ["the page's body", { tagName: "BODY" }, false, true],
    ["a button", { tagName: "BUTTON" }, false, true],
    ["the composer's text area", { tagName: "TEXTAREA" }, false, false],
    ["a text field", { tagName: "input" }, false, false],
    ["a select", { tagName: "SELECT" }, false, false],
    ["an editable element", { tagName: "DIV", isContentEditable: true }, false, false],
    ["a button while a dialog is open", { tagName: "BUTTON" }, true, false],
  ])("%s", (_name, active, dialogOpen, expected) => {
    expect(mayTakeFocus(active, dialogOpen)).toBe(expected);
  });
});
