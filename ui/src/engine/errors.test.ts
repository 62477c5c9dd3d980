import { describe, expect, it } from "vitest";

import { AbortedError, ApiError, errorFromResponse, isNotFound, kindOf, unwrapResponse } from "./errors";

describe("errorFromResponse", () => {
  it.each([
    ["a limit refusal", 402, { error: { code: "weekly_limit_reached", resetsAt: "2026-12-14T00:00:00Z" } }, "weekly_limit_reached", "limit_reached", { code: "weekly_limit_reached", resetsAt: "2026-12-14T00:00:00Z" }],
    ["a 401 with an HTML body", 401, "<html>nope</html>", "generic", "unauthorized", {}],
    ["a 404 without a code", 404, null, "generic", "generic", {}],
    ["a 404 with its own code", 404, { error: { code: "not_found" } }, "not_found", "generic", { code: "not_found" }],
    ["an error that is a text", 400, { error: "text" }, "generic", "generic", {}],
    ["an error whose code is a number", 400, { error: { code: 5 } }, "generic", "generic", { code: 5 }],
    ["an error that is an array", 400, { error: ["x"] }, "generic", "generic", {}],
    ["no reply", 0, null, "offline", "offline", {}],
    ["no reply with a time-out body", 0, { error: { code: "timeout" } }, "timeout", "timeout", { code: "timeout" }],
    ["a code that overrides the status", 401, { error: { code: "invalid_credentials" } }, "invalid_credentials", "invalid_credentials", { code: "invalid_credentials" }],
    ["an unknown code on a 429", 429, { error: { code: "slow_down" } }, "slow_down", "rate_limited", { code: "slow_down" }],
  ])("%s", (_, status, body, code, kind, extra) => {
    const error = errorFromResponse(status, body);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("ApiError");
    expect(error.message).toBe(code);
    expect({ code: error.code, kind: error.kind, status: error.status, extra: error.extra }).toEqual({ code, kind, status, extra });
  });
});

describe("kindOf", () => {
  it.each([
    ["unauthorized", 200, "unauthorized"],
    ["invalid_token", 200, "unauthorized"],
    ["email_not_verified", 403, "email_unverified"],
    ["email_unverified", 403, "email_unverified"],
    ["weekly_limit_reached", 402, "limit_reached"],
    ["limit_reached", 402, "limit_reached"],
    ["agent_unavailable", 503, "agent_unavailable"],
    ["rate_limited", 400, "rate_limited"],
    ["generation_in_progress", 409, "generation_in_progress"],
    ["policy_blocked", 400, "policy_blocked"],
    ["request_too_large", 400, "too_large"],
    ["validation_error", 422, "validation"],
    ["invalid_input", 422, "validation"],
    ["offline", 0, "offline"],
    ["timeout", 0, "timeout"],
    ["service_unavailable", 500, "service_unavailable"],
    ["account_suspended", 403, "account_suspended"],
    ["invalid_credentials", 401, "invalid_credentials"],
    ["stream_interrupted", 0, "stream_interrupted"],
    ["generic", 401, "unauthorized"],
    ["generic", 413, "too_large"],
    ["generic", 429, "rate_limited"],
    ["generic", 503, "service_unavailable"],
    ["generic", 500, "generic"],
    ["constructor", 500, "generic"],
    ["toString", 401, "unauthorized"],
  ])("%s with status %d is %s", (code, status, kind) => {
    expect(kindOf(code, status)).toBe(kind);
  });
});

describe("unwrapResponse and isNotFound", () => {
  it("answers the body of every 2xx status and throws for the rest", () => {
    expect(unwrapResponse({ status: 200, body: { a: 1 } })).toEqual({ a: 1 });
    expect(unwrapResponse({ status: 299, body: null })).toBeNull();
    expect(() => unwrapResponse({ status: 300, body: null })).toThrow(ApiError);
    expect(() => unwrapResponse({ status: 199, body: null })).toThrow(ApiError);
  });

  it("knows a 404 only when it carried no code", () => {
    expect(isNotFound(errorFromResponse(404, null))).toBe(true);
    expect(isNotFound(errorFromResponse(404, { error: { code: "not_found" } }))).toBe(false);
    expect(isNotFound(errorFromResponse(500, null))).toBe(false);
    expect(isNotFound(new AbortedError())).toBe(false);
    expect(isNotFound("404")).toBe(false);
  });

  it("AbortedError says aborted", () => {
    const error = new AbortedError();
    expect([error.name, error.message, error instanceof Error]).toEqual(["AbortedError", "aborted", true]);
  });
});
