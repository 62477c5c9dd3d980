import { describe, expect, it } from "vitest";

import { cleanDraft, parseDeepLink } from "./deepLinks";

describe("parseDeepLink", () => {
  const token16 = "abcdefghijKLMN_-";
  it.each([
    ["vexlo://open", { ok: true, route: { kind: "open" } }],
    ["  VEXLO://OPEN?x=1 ", { ok: true, route: { kind: "open" } }],
    ["vexlo:///open", { ok: false, reason: "unknown" }],
    ["vexlo://open:8080", { ok: false, reason: "malformed" }],
    ["vexlo://me@open", { ok: false, reason: "malformed" }],
    ["vexlo://me:pw@open", { ok: false, reason: "malformed" }],
    ["vexlo://settings/%ZZ", { ok: false, reason: "malformed" }],
    ["vexlo://settings/%00", { ok: false, reason: "malformed" }],
    ["vexlo://%2E%2E/open", { ok: false, reason: "malformed" }],
    ["vexlo://Settings/General", { ok: true, route: { kind: "settings", section: "general" } }],
    ["vexlo://settings/%61bout", { ok: true, route: { kind: "settings", section: "about" } }],
    ["vexlo://settings", { ok: false, reason: "unknown" }],
    ["vexlo://settings/billing", { ok: false, reason: "invalid" }],
    ["vexlo://settings/developer", { ok: false, reason: "invalid" }],
    ["vexlo://settings/general/x", { ok: false, reason: "unknown" }],
    [`vexlo://verify?token=${token16.slice(1)}`, { ok: false, reason: "invalid" }],
    [`vexlo://verify?token=${token16}`, { ok: true, route: { kind: "verify", token: token16 } }],
    [`vexlo://verify?token=${"a".repeat(201)}`, { ok: false, reason: "invalid" }],
    ["vexlo://verify", { ok: false, reason: "invalid" }],
    [`vexlo://reset-password?token=${token16}`, { ok: true, route: { kind: "resetPassword", token: token16 } }],
    [`vexlo://reset-password?token=${token16}%21`, { ok: false, reason: "invalid" }],
    ["vexlo://checkout/return?order=ord_123456", { ok: true, route: { kind: "checkoutReturn", order: "ord_123456" } }],
    ["vexlo://checkout/return?order=ord_12345", { ok: false, reason: "invalid" }],
    [`vexlo://checkout/return?order=${"o".repeat(65)}`, { ok: false, reason: "invalid" }],
    ["vexlo://chat/new", { ok: true, route: { kind: "chatNew", draft: null } }],
    ["vexlo://chat/new?draft=", { ok: true, route: { kind: "chatNew", draft: null } }],
    ["vexlo://chat/new?draft=%20%20", { ok: true, route: { kind: "chatNew", draft: null } }],
    ["vexlo://chat/new?draft=hi+there%0D%0Anext", { ok: true, route: { kind: "chatNew", draft: "hi there\nnext" } }],
    ["vexlo://chat/new?draft=hello world", { ok: false, reason: "malformed" }],
    ["vexlo://chat/new?draft=a%09b\tc", { ok: false, reason: "malformed" }],
    ["vexlo://nope", { ok: false, reason: "unknown" }],
    ["vexlo:open", { ok: false, reason: "scheme" }],
    ["https://open", { ok: false, reason: "scheme" }],
    [`vexlo://open?${"a".repeat(4096 - 13)}`, { ok: true, route: { kind: "open" } }],
    [`vexlo://open?${"a".repeat(4096 - 12)}`, { ok: false, reason: "malformed" }],
  ])("%s", (link, expected) => {
    expect(parseDeepLink(link, "vexlo")).toEqual(expected);
  });

  it("compares the scheme as given, so another scheme's links are refused", () => {
    expect(parseDeepLink("other://open", "other")).toEqual({ ok: true, route: { kind: "open" } });
    expect(parseDeepLink("vexlo://open", "other")).toEqual({ ok: false, reason: "scheme" });
  });

  it("cuts a long draft to 2,000 units", () => {
    const parsed = parseDeepLink(`vexlo://chat/new?draft=${"x".repeat(3000)}`, "vexlo");
    expect(parsed.ok && parsed.route.kind === "chatNew" && parsed.route.draft?.length).toBe(2000);
  });
});

describe("cleanDraft", () => {
  it.each([
    ["a\r\nb\rc\nd", "a\nb\nc\nd"],
    ["tab\tstays", "tab\tstays"],
    ["\u0000\u0008a\u000B\u001F\u007F\u0085\u009Fb", "ab"],
    ["\u202Aa\u202E\u2066b\u2069\u200Bc\u200F\uFEFF", "abc"],
    ["çay ☕", "çay ☕"],
  ])("%j", (text, cleaned) => {
    expect(cleanDraft(text)).toBe(cleaned);
  });

  it("keeps the first 2,000 units after cleaning, never half a pair", () => {
    expect(cleanDraft("\u200B".repeat(10) + "y".repeat(2500))).toBe("y".repeat(2000));
    expect(cleanDraft("y".repeat(1999) + "😀")).toBe("y".repeat(1999));
  });
});
