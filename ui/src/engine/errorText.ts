// The one text the user sees for a failed service request or local action.

import { ApiError } from "./errors";
import { failureText } from "./signIn";
import { storeFailureText } from "./persistence/storeFailure";
import { cutUnits } from "./text";
import { t } from "../i18n";

/** Service error codes that have a text of their own. */
const codesWithText: ReadonlySet<string> = new Set([
  "invalid_input",
  "invalid_credentials",
  "rate_limited",
  "mail_unavailable",
  "invalid_token",
  "invalid_vkn",
  "payment_unavailable",
  "email_not_verified",
  "not_found",
  "conflict",
  "unauthorized",
  "account_suspended",
  "offline",
  "timeout",
  "service_unavailable",
]);

/** Error kinds whose text stands in for a code without one. */
const kindsWithText: ReadonlySet<string> = new Set(["offline", "timeout", "service_unavailable", "rate_limited"]);

/** The longest detail the generic text shows of a failure that is no service error. */
const maxDetailChars = 80;

/**
 * The text of the code, else of the kind; for a store's refusal, what failed
 * with its whole path and the cause; else the generic text with the code or
 * the failure's own text. Never fails.
 */
export function apiErrorText(error: unknown): string {
  if (error instanceof ApiError) {
    if (codesWithText.has(error.code)) return t(`apiErrors.${error.code}`);
    if (kindsWithText.has(error.kind)) return t(`apiErrors.${error.kind}`);
    return t("apiErrors.generic", { code: error.code });
  }
  return storeFailureText(error) ?? t("apiErrors.generic", { code: cutUnits(failureText(error), maxDetailChars) });
}
