import { describe, expect, it } from "vitest";

import { denialText, readDenial } from "./approvals";
import { planModeText } from "./policy";

describe("the user's denial in a call's result", () => {
  it.each([
    ["no reason", undefined, ""],
    ["a blank reason", "   ", ""],
    ["a reason", " too risky ", "too risky"],
    ["a reason of several lines", "no\nnot now", "no\nnot now"],
    ["a reason that quotes the advice", "Do not retry the same action; adapt your approach or ask the user.", "Do not retry the same action; adapt your approach or ask the user."],
  ])("reads back %s", (_name, reason, read) => {
    expect(readDenial(denialText(reason))).toEqual({ reason: read });
  });

  it.each([
    ["no result", undefined],
    ["the plan-mode refusal", `Error: ${planModeText}`],
    ["another error", "Error: path_not_allowed"],
    ["a cut denial", denialText("x").slice(0, 60)],
    ["a denial with text of another kind", "Error: the user denied this action. Something else. Do not retry the same action; adapt your approach or ask the user."],
  ])("finds none in %s", (_name, result) => {
    expect(readDenial(result)).toBeNull();
  });
});
