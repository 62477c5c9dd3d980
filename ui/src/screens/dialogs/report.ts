// What a report of a reply sends: the reason, the user's details when given,
// the reply, and the prompt before it when the user includes it.

import { cutReportText, type ReportReason } from "../../engine/account";
import type { JsonObject } from "../../engine/json";
import { turnText, type Turn } from "../../engine/turn";

/** The longest details text. */
export const MAX_DETAILS_CHARS = 2_000;

export interface ReportForm {
  reason: ReportReason;
  details: string;
  includeContext: boolean;
}

/** The body of the report of a turn's reply; each text cut to the service's limit. */
export function reportBody(turn: Turn, form: ReportForm): JsonObject {
  const body: JsonObject = { reason: form.reason };
  const details = form.details.trim();
  if (details.length > 0) body["details"] = details;
  body["content"] = cutReportText(turnText(turn));
  if (form.includeContext && turn.prompt.trim().length > 0) body["context"] = cutReportText(turn.prompt);
  return body;
}
