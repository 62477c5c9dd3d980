// The weekly usage figures as the usage meter, the usage page and dialog, and
// the sidebar's usage card show them.

import { isJsonObject, ownMember, type JsonValue } from "../../engine/json";

export interface UsageFigures {
  /** The share used, rounded and clamped to 0..100. */
  percent: number;
  /** From 80 % on: drawn in the warning colour. */
  high: boolean;
  /** The bar's fill in percent: never below a 2 % sliver. */
  fill: number;
  used: number | null;
  limit: number | null;
  /** A date-time text or milliseconds since 1970, as the service sent it. */
  resetsAt: string | number | null;
  planKey: string | null;
  verificationRequired: boolean;
}

const highPercent = 80;
const minFill = 2;

function finite(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** The figures of a usage record; null without one. */
export function usageFigures(usage: JsonValue | null | undefined): UsageFigures | null {
  if (!isJsonObject(usage)) return null;
  const percent = Math.min(100, Math.max(0, Math.round(finite(ownMember(usage, "percent")) ?? 0)));
  const resetsAt = ownMember(usage, "resetsAt");
  const planKey = ownMember(usage, "planKey");
  return {
    percent,
    high: percent >= highPercent,
    fill: Math.max(minFill, percent),
    used: finite(ownMember(usage, "used")),
    limit: finite(ownMember(usage, "limit")),
    resetsAt: typeof resetsAt === "string" || typeof resetsAt === "number" ? resetsAt : null,
    planKey: typeof planKey === "string" && planKey !== "" ? planKey : null,
    verificationRequired: ownMember(usage, "verificationRequired") === true,
  };
}
