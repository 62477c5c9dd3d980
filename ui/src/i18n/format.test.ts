import { describe, expect, it } from "vitest";

import { translator } from ".";
import { digitsOnly, isValidEmail, isValidPassword, isVknFormat, toHttpUrl, tokenFromLink } from "./checks";
import { formatDate, formatDateTime, formatDay, formatNumber, formatPercent, pickLanguage, relativeTime } from "./format";

describe("pickLanguage", () => {
  it.each([
    [["tr"], "tr"],
    [["TR-tr"], "tr"],
    [["tr-TR", "en-US"], "tr"],
    [["en-US", "tr-TR"], "en"],
    [["trk"], "en"],
    [[], "en"],
  ])("%j -> %s", (languages, expected) => expect(pickLanguage(languages)).toBe(expected));
});

describe("relativeTime", () => {
  const now = Date.UTC(2026, 11, 12, 14, 5);
  const s = 1000;
  const min = 60 * s;
  const h = 60 * min;
  it.each([
    [59 * s, "now"],
    [60 * s, "1 min ago"],
    [59 * min + 59 * s, "59 min ago"],
    [60 * min, "1 h ago"],
    [23 * h + 59 * min, "23 h ago"],
    [24 * h, "1 d ago"],
    [400 * 24 * h, "400 d ago"],
    [-5 * min, "now"],
  ])("%i ms ago", (ago, expected) => expect(relativeTime(translator("en"), now - ago, now)).toBe(expected));
});

describe("formatters", () => {
  // ICU writes a narrow no-break space before AM/PM in some engines: compare loosely.
  const loose = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");
  const time = new Date(2026, 11, 12, 14, 5).getTime();

  it("format dates, times and numbers by language", () => {
    expect(loose(formatDateTime("en", time))).toBe("Dec 12, 02:05 PM");
    expect(loose(formatDateTime("tr", time))).toBe("12 Ara 14:05");
    expect(formatDate("en", time)).toBe("December 12, 2026");
    expect(formatDate("tr", new Date(time).toISOString())).toBe("12 Aralık 2026");
    expect(formatNumber("en", 1234567.891)).toBe("1,234,567.891");
    expect(formatNumber("tr", 1234567.891)).toBe("1.234.567,891");
  });

  it("shows an unusable time as its own text", () => {
    expect(formatDate("en", "not a date")).toBe("not a date");
    expect(formatDateTime("tr", "")).toBe("");
  });
});

describe("formatDay", () => {
  it.each([
    ["en", "2026-01-01", "January 1, 2026"],
    ["tr", "2026-12-31", "31 Aralık 2026"],
    ["en", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"],
    ["en", "yesterday", "yesterday"],
    ["en", "", "—"],
    ["tr", null, "—"],
  ])("%s %j is %j in every time zone", (lang, day, expected) => {
    expect(formatDay(lang, day)).toBe(expected);
  });
});

describe("input checks", () => {
  it.each([
    ["  a@b.co  ", true],
    ["a@b", false],
    ["a b@c.de", false],
    ["a@@b.de", false],
    [`${"a".repeat(248)}@b.com`, true],
    [`${"a".repeat(249)}@b.com`, false],
  ])("isValidEmail of %#", (text, expected) => expect(isValidEmail(text)).toBe(expected));

  it.each([
    ["x".repeat(9), false],
    ["x".repeat(10), true],
    ["x".repeat(200), true],
    ["x".repeat(201), false],
    [" ".repeat(10), true],
  ])("isValidPassword of %#", (text, expected) => expect(isValidPassword(text)).toBe(expected));

  const token = "abcDEF0123456789";
  it.each([
    [token, "verify", token],
    [` ${token} `, "change", token],
    [token.slice(1), "reset", null],
    [`https://elsewhere.example/reset-password/?token=${token}`, "reset", token],
    [`https://elsewhere.example/reset-password/?token=${token}`, "verify", null],
    [`http://x.test/verify-email?token=${token}`, "verify", token],
    [`https://x.test/confirm-email?token=${token}`, "change", token],
    [`https://x.test/confirm-email?token=short`, "change", null],
    [`ftp://x.test/reset-password?token=${token}`, "reset", null],
    ["", "reset", null],
  ])("tokenFromLink(%j, %s)", (text, kind, expected) => expect(tokenFromLink(text, kind)).toBe(expected));

  it("strips and checks tax numbers, and resolves http links only", () => {
    expect(digitsOnly("12 34-56.78/90")).toBe("1234567890");
    expect(isVknFormat("1234567890")).toBe(true);
    expect(isVknFormat("123456789")).toBe(false);
    expect(isVknFormat("12345678901")).toBe(false);
    expect(toHttpUrl("/pricing", "https://vexlo.app")).toBe("https://vexlo.app/pricing");
    expect(toHttpUrl("mailto:x@y.z", "https://vexlo.app")).toBeNull();
    expect(toHttpUrl("http://[bad", "https://vexlo.app")).toBeNull();
  });
});

describe("formatPercent", () => {
  it.each([
    ["en", 13, "13%"],
    ["en", 1250, "1,250%"],
    ["tr", 13, "%13"],
    ["tr", 2.5, "%2,5"],
  ])("%s %d -> %s", (lang, value, expected) => expect(formatPercent(lang, value)).toBe(expected));
});
