import { describe, expect, it } from "vitest";

import { downloadPercent, formatByteSize, readUpdateInfo, updateErrorCode } from "./updateState";

describe("update figures and codes", () => {
  it.each([
    [0, "en", "0 B"],
    [1_023, "en", "1,023 B"],
    [1_023, "tr", "1.023 B"],
    [1_024, "en", "1 KB"],
    [1_048_575, "en", "1,024 KB"],
    [1_536_000, "en", "1.5 MB"],
    [1_536_000, "tr", "1,5 MB"],
    [5_242_880, "en", "5.0 MB"],
    [10_485_760, "tr", "10,0 MB"],
  ] as const)("formatByteSize(%i, %s) is %s", (bytes, lang, text) => {
    expect(formatByteSize(bytes, lang)).toBe(text);
  });

  it.each([
    [5, 0, null],
    [5, null, null],
    [5, -10, null],
    [0, 1_000, 0],
    [999, 1_000, 99],
    [5_242_880, 10_485_760, 50],
    [2_000, 1_000, 100],
    [-5, 1_000, 0],
  ] as const)("downloadPercent(%i, %s) is %s", (downloaded, total, percent) => {
    expect(downloadPercent(downloaded, total)).toBe(percent);
  });

  it.each([
    [{ code: "no_update", message: "No update to install." }, "no_update"],
    [{ code: "signature" }, "signature"],
    [{ code: "timeout" }, "generic"],
    ["no_update", "generic"],
    [null, "generic"],
    [new Error("boom"), "generic"],
  ])("the rejection %j shows as %s", (value, code) => {
    expect(updateErrorCode(value)).toBe(code);
  });

  it("reads a check's reply and refuses what is not one", () => {
    const reply = { available: true, currentVersion: "0.4.0", version: "0.5.0", notes: null, date: "2025", canInstall: false };
    expect(readUpdateInfo(reply)).toEqual(reply);
    expect(readUpdateInfo({ available: "yes" })).toBeNull();
    expect(readUpdateInfo("0.5.0")).toBeNull();
  });
});
