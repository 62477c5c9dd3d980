// The page's errors of service calls and stops.

import { isJsonObject, type JsonObject, type JsonValue } from "./json";

/** The class of a service error; the screens translate each one. */
export type ApiErrorKind =
  | "unauthorized"
  | "email_unverified"
  | "limit_reached"
  | "agent_unavailable"
  | "rate_limited"
  | "generation_in_progress"
  | "policy_blocked"
  | "too_large"
  | "validation"
  | "offline"
  | "timeout"
  | "service_unavailable"
  | "account_suspended"
  | "invalid_credentials"
  | "stream_interrupted"
  | "generic";

const kindByCode: ReadonlyMap<string, ApiErrorKind> = new Map<string, ApiErrorKind>([
  ["unauthorized", "unauthorized"],
  ["invalid_token", "unauthorized"],
  ["email_not_verified", "email_unverified"],
  ["email_unverified", "email_unverified"],
  ["weekly_limit_reached", "limit_reached"],
  ["limit_reached", "limit_reached"],
  ["agent_unavailable", "agent_unavailable"],
  ["rate_limited", "rate_limited"],
  ["generation_in_progress", "generation_in_progress"],
  ["policy_blocked", "policy_blocked"],
  ["request_too_large", "too_large"],
  ["validation_error", "validation"],
  ["invalid_input", "validation"],
  ["offline", "offline"],
  ["timeout", "timeout"],
  ["service_unavailable", "service_unavailable"],
  ["account_suspended", "account_suspended"],
  ["invalid_credentials", "invalid_credentials"],
  ["stream_interrupted", "stream_interrupted"],
]);

const kindByStatus: ReadonlyMap<number, ApiErrorKind> = new Map<number, ApiErrorKind>([
  [401, "unauthorized"],
  [413, "too_large"],
  [429, "rate_limited"],
  [503, "service_unavailable"],
]);

/** The code decides first; only a code the table does not know falls back to the status. */
export function kindOf(code: string, status: number): ApiErrorKind {
  return kindByCode.get(code) ?? kindByStatus.get(status) ?? "generic";
}

export class ApiError extends Error {
  readonly code: string;
  readonly status: number;
  readonly extra: JsonObject;
  readonly kind: ApiErrorKind;

  constructor(code: string, status: number, extra: JsonObject = {}) {
    super(code);
    this.name = "ApiError";
    this.code = code;
    this.status = status;
    this.extra = extra;
    this.kind = kindOf(code, status);
  }
}

/** The caller's stop signal ended the operation. */
export class AbortedError extends Error {
  constructor() {
    super("aborted");
    this.name = "AbortedError";
  }
}

/** The service proxy's answer to a request: status 0 when no reply was received. */
export interface ApiResponse {
  status: number;
  body: JsonValue;
}

export function errorFromResponse(status: number, body: unknown): ApiError {
  if (isJsonObject(body)) {
    const error = Object.prototype.hasOwnProperty.call(body, "error") ? body["error"] : undefined;
    if (isJsonObject(error)) {
      const code = error["code"];
      return new ApiError(typeof code === "string" ? code : "generic", status, error);
    }
  }
  return new ApiError(status === 0 ? "offline" : "generic", status);
}

/** The body of a 2xx answer; any other status throws its `ApiError`. */
export function unwrapResponse(response: ApiResponse): JsonValue {
  if (response.status >= 200 && response.status <= 299) return response.body;
  throw errorFromResponse(response.status, response.body);
}

/** A 404 whose body carried no error code. */
export function isNotFound(error: unknown): boolean {
  return error instanceof ApiError && error.status === 404 && error.code === "generic";
}

/** The service refused the sign-in. */
export function isUnauthorized(error: unknown): boolean {
  return error instanceof ApiError && error.kind === "unauthorized";
}
