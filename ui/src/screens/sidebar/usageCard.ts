// What the sidebar's usage card shows of the weekly usage figures.

import { isJsonObject, ownMember } from "../../engine/json";

export interface UsageCard {
  /** The percentage used, rounded and kept within 0..100. */
  percent: number;
  /** 80 % or more: drawn in the warning colour. */
  high: boolean;
  /** The bar's filled width in per cent: never below a 2 % sliver. */
  bar: number;
  resetsAt: string | number | null;
  planKey: string | null;
  verificationRequired: boolean;
}

export const highUsagePercent = 80;
const minBarPercent = 2;

/** The card of the stored usage figures; null while there are none. */
export function usageCard(usage: unknown): UsageCard | null {
  if (!isJsonObject(usage)) return null;
  const raw = ownMember(usage, "percent");
  const percent = typeof raw === "number" && Number.isFinite(raw) ? Math.min(100, Math.max(0, Math.round(raw))) : 0;
  const resetsAt = ownMember(usage, "resetsAt");
  const planKey = ownMember(usage, "planKey");
  return {
    percent,
    high: percent >= highUsagePercent,
    bar: Math.max(minBarPercent, percent),
    resetsAt: typeof resetsAt === "string" || typeof resetsAt === "number" ? resetsAt : null,
    planKey: typeof planKey === "string" && planKey.length > 0 ? planKey : null,
    verificationRequired: ownMember(usage, "verificationRequired") === true,
  };
}
